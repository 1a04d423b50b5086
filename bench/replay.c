/* The native floor of a scripted door session: a plain C program that
 * makes the same reads and writes on a loopback TCP socket as the door did,
 * with nothing in between. bench/line.py writes the script from a real
 * session and runs this beside it.
 *
 *   replay SCRIPT CHUNK
 *
 * Listens on 127.0.0.1 (the port on standard error, as the door says it),
 * takes one caller, then for each step of SCRIPT reads the caller's keys
 * (as many bytes as the step says) and writes the door's answer CHUNK
 * bytes to a write. A step is a 32-bit little-endian key count, a 32-bit
 * answer length, and the answer. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

static uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: replay SCRIPT CHUNK\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    unsigned char* script = malloc((size_t)size);
    if (!script || fread(script, 1, (size_t)size, f) != (size_t)size) return 1;
    fclose(f);
    size_t chunk = (size_t)atol(argv[2]);
    if (chunk == 0) chunk = 1;

    int lsock = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {0};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(lsock, (struct sockaddr*)&a, sizeof a) || listen(lsock, 1) ||
        getsockname(lsock, (struct sockaddr*)&a, &len))
        return 1;
    fprintf(stderr, "replay: waiting for a caller on 127.0.0.1:%d\n", ntohs(a.sin_port));
    int s = accept(lsock, NULL, NULL);
    if (s < 0) return 1;

    unsigned char keys[4096];
    for (long at = 0; at + 8 <= size;) {
        uint32_t want = le32(script + at), answer = le32(script + at + 4);
        at += 8;
        for (uint32_t got = 0; got < want;) {
            ssize_t n = read(s, keys, want - got < sizeof keys ? want - got : sizeof keys);
            if (n <= 0) return 1;
            got += (uint32_t)n;
        }
        for (uint32_t done = 0; done < answer;) {
            size_t n = answer - done < chunk ? answer - done : chunk;
            ssize_t w = write(s, script + at + done, n);
            if (w <= 0) return 1;
            done += (uint32_t)w;
        }
        at += answer;
    }
    close(s);
    return 0;
}
