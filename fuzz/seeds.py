#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/.
The layout of each input is the one its check takes apart (see fuzz/*.cpp)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(b, at, text):
    b[at:at + len(text)] = text


def le16(v):
    return struct.pack('<h', v)


def lines(ls):
    return b''.join(x.encode('latin-1') + b'\r\n' for x in ls)


def pcboard(event=False, speed=b'Local', credit=0, minutes=60):
    b = bytearray(b' ' * 129)
    put(b, 0, b'-1 0 0 0 ')
    put(b, 9, b' 0')
    b[11:13] = b'YA'
    put(b, 13, b'2400 ')
    put(b, 18, speed.ljust(5))
    put(b, 23, le16(2))
    put(b, 25, b'JANE'.ljust(15))
    put(b, 40, b'PASSWORD'.ljust(12))
    put(b, 52, le16(14 * 60))
    put(b, 54, le16(-5))
    put(b, 56, b'14:00')
    put(b, 61, le16(90))
    put(b, 63, le16(1000))
    put(b, 65, bytes(11))
    put(b, 76, le16(0))
    put(b, 78, le16(credit))
    put(b, 84, b'JANE CALLER'.ljust(25))
    put(b, 109, le16(minutes))
    b[111] = 1
    put(b, 112, b'14:30' if event else b'23:59')
    put(b, 117, b'-1' if event else b' 0')
    put(b, 119, b' 0')
    put(b, 121, bytes(4))
    b[125] = ord('0')
    b[128] = 1
    return bytes(b)


def mbf(value):
    if value == 0:
        return bytes(4)
    exponent = 152
    while value < 0x800000:
        value <<= 1
        exponent -= 1
    return bytes([value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0x7F, exponent])


def pcboard_old():
    b = bytearray(b' ' * 128)
    put(b, 0, b' 0-1 0-1N')
    put(b, 10, b'2400')
    put(b, 14, b'MARY ANN JONES')
    put(b, 41, b'MARY')
    b[56] = ord('Y')
    put(b, 58, b'PW')
    put(b, 70, le16(9))
    put(b, 72, mbf(13 * 3600))
    put(b, 76, mbf(86399))
    put(b, 84, b'13:00')
    put(b, 89, le16(2))
    put(b, 109, le16(20))
    put(b, 119, le16(4))
    put(b, 121, b'DE')
    b[125] = ord('0')
    b[127] = ord('U')
    return bytes(b)


def door_sys(port='COM0:', count=52):
    l = [''] * count
    l[0] = port
    l[1] = '0' if port == 'COM0:' else '9600'
    l[2:10] = ['8', '1', '2400', 'Y', 'N', 'N', 'N', 'JANE CALLER']
    l[10] = 'TESTVILLE'
    l[13] = 'PASSWORD'
    l[14] = '20'
    l[15] = '1'
    l[16] = '01-01-91'
    l[17] = '3600'
    l[18] = '60'
    l[19] = 'GR'
    l[20] = '23'
    l[21] = 'N'
    l[25] = '2'
    if count > 37:
        l[36] = '00:00'
        l[37] = 'N'
        l[38] = 'Y'
    return lines(l)


def callinfo():
    l = [''] * 38
    vals = {0: 'WILMA FLINTSTONE', 1: '3', 2: 'BEDROCK', 3: '30', 4: '45', 5: 'COLOR', 6: 'PEBBLES',
            7: '12', 8: '5', 9: '08:00', 11: '1,2', 12: '10', 13: 'T14', 14: '100', 15: '2000',
            16: '555-1234', 18: 'Y', 19: 'ZMODEM', 20: '01-01-92', 21: '17', 22: '25', 23: 'T24',
            24: '3', 25: '4', 26: 'N', 28: 'R', 29: 'COM3', 30: '02-03-60'}
    for k, v in vals.items():
        l[k] = v
    return lines(l)


def drop(kind, options, contents, hour=14, minute=5, name=b'AL BUNDY'):
    return bytes([kind, options, hour, minute]) + name + b'\0' + contents


def users_file(records=3, size=400):
    out = b''
    for n in range(records):
        r = bytearray(b' ' * size)
        put(r, 0, b'JANE CALLER %d' % n)
        put(r, 25, b'TESTVILLE')
        put(r, 49, b'SECRET')
        put(r, 87, b'910822' if size == 400 else b'08-22-91')
        r[107] = 20
        put(r, 108, le16(7))
        put(r, 123, b'A COMMENT')
        for i in range(225, min(size, 385)):
            r[i] = i & 0xFF
        out += bytes(r)
    return out


def config(drop_path, port=b'', flag=0, short=False):
    rec = bytearray(206)
    for off, width, text in ((0, 25, drop_path), (25, 63, b'The Test Board'), (88, 26, b'JOHN SYSOP'),
                             (114, 26, b'ALL'), (140, 26, b''), (166, 9, b'SECRET'),
                             (175, 25, b'C:\\BLT5')):
        put(rec, off, text[:width - 1])
    rec = bytes(rec[:120]) if short else bytes(rec)
    return bytes([flag]) + port + b'\0' + rec


def entry(first, last, date):
    e = bytearray(426)
    for off, text in ((0, first), (12, last), (24, b'N/A'), (48, b'555-1212'), (64, b'N/A'),
                      (80, b'N/A'), (98, b'JOHN SYSOP'), (124, b'N/A'), (133, b'A COMMENT'),
                      (417, date)):
        put(e, off, text)
    put(e, 30, b'REMNANT')   # bytes behind a NUL carry no meaning
    return bytes(e)


def ops(*parts):
    return b''.join(parts)


IAC, SB, SE = 255, 250, 240


def telnet_input(stream, lengths=(), door_text=b'x\xffy', client_never_reads=False):
    return (bytes([1 if client_never_reads else 0, len(lengths)]) + bytes(lengths) + door_text + b'\0' +
            stream)


def charset_input(stream, door_text=b'\xc4\x82\xff\x1b[0m', lengths=()):
    return bytes([len(lengths)]) + bytes(lengths) + door_text + b'\0' + stream


def subneg(option, body):
    return bytes([IAC, SB, option]) + body + bytes([IAC, SE])


def uart_steps(*steps):
    return b''.join(steps)


def typed(text):
    """The caller types up to 32 characters at a time."""
    out = b''
    for i in range(0, len(text), 32):
        part = text[i:i + 32]
        out += bytes([0, len(part) - 1]) + part
    return out


def uart_input(setup, *steps):
    return bytes([setup]) + b''.join(steps)


SEEDS = {
    'drop_file': {
        'pcboard_local': drop(0, 0, pcboard()),
        'pcboard_goodbye': drop(0, 2, pcboard(credit=5)),
        'pcboard_event_users': drop(0, 1, pcboard(event=True, speed=b'9600'), 14, 20),
        'pcboard_old': drop(0, 0, pcboard_old(), 23, 50),
        'door_sys_52': drop(1, 0, door_sys()),
        'door_sys_31_remote': drop(1, 1, door_sys('COM2:', 31)),
        'dorinfo': drop(2, 0, lines(['ZARK BBS', 'SAM', 'SYSOP', 'COM1', '9600', '0', 'FRED',
                                     'FLINTSTONE', 'BEDROCK', '3', '20', '55'])),
        'callinfo': drop(3, 0, callinfo()),
        'generic': drop(4, 0, lines(['THE SYSOP', 'COM0:', '30'])),
        'door32_local': drop(5, 0, lines(['0', '0', '38400', 'A LINUX BBS', '2', 'Jane Caller',
                                          'JANE', '20', '60', '1', '3'])),
        'door32_telnet_lf': drop(5, 0, b''.join(x + b'\n' for x in [
            b'2', b'7', b'115200', b'A LINUX BBS', b'123456', b'Jane Caller', b'JANE', b'300',
            b'99999', b'4', b'123'])),
        'door_sys_lf': drop(1, 0, door_sys().replace(b'\r\n', b'\n')),
    },
    'users_record': {
        'current_record_2': bytes([0]) + le16(2) + bytes([2]) + le16(0) + le16(1) + users_file(),
        'current_record_1': bytes([0]) + le16(1) + bytes([0]) + users_file(),
        'older_record_2': bytes([1]) + le16(2) + bytes([0]) + users_file(3, 256),
        'short_last_record': bytes([0]) + le16(3) + bytes([0]) + users_file()[:900],
    },
    'config': {
        'drive_path': config(b'C:\\DOOR.SYS'),
        'relative_with_port': config(b'door.sys', b'PORT:3F8:4', 1),
        'missing_drop': config(b'C:\\NONE\\PCBOARD.SYS'),
        'short_record': config(b'C:\\DOOR.SYS', short=True),
    },
    'zark_dat': {
        'empty': bytes([0]),
        'two_and_a_byte': bytes([0]) + entry(b'JOE', b'ZARK', b'08/22/91') + entry(b'ANN', b'BAD', b'01/02/92') + b'X',
        'backup_only': bytes([1]) + entry(b'JOE', b'ZARK', b'08/22/91'),
    },
    'ansi': {
        'colours_and_moves': bytes([0]) + b'\x1b[2J\x1b[1;33;41mHELLO\x1b[0m\x1b[10;70HEND\x1b[5A\x1b[K\tX\r\n',
        'report_and_keys': bytes([1]) + b'\x1b[6n\x1b[0;68;"DIR";13p\x1b[s\x1b[25;80H\x1b[u\x1b[=7l' + b'Y' * 90,
        'handle_write': bytes([2]) + b'\x1b[99;99Hedge\x1b[999C\x1b[J\x1b[1K\x08\x07\n' * 3,
    },
    'door_output': {
        'menu': ops(b'\x05', b'\x03\x0f\x00', b'\x04\x03\x00\x0a\x00', b'\x00MAIN MENU\0', b'\x09',
                    b'\x01\x1b[24;1HOVER\x1b[2J\0', b'\x07\x05', b'\x06', b'\x08 %d %s \0'),
        'bottom_rows': ops(b'\x04\x17\x00\x01\x00', b'\x00' + b'W' * 81 + b'\0', b'\x02\n', b'\x02\n',
                           b'\x0a\x1b[25;1Hx\n\n\0', b'\x0b\x06', b'\x05', b'\x00plain\0'),
        'display_off': ops(b'\x0b\x00', b'\x00hidden\0', b'\x01\x1b[2J\0', b'\x03\x0e\x00', b'\x0b\x07', b'\x09'),
    },
    'dos_paths': {
        'drive_root': b'C:\\',
        'case_folded': b'c:\\bbs\\sub\\USERS',
        'climbing': b'C:\\BBS\\..\\..\\..\\etc\\passwd',
        'second_drive': b'D:..\\Sub\\..\\DOOR.SYS',
        'unmapped': b'Q:\\X',
        'drive_parent': b'C:..',
        'out_of_second_drive': b'D:\\..\\Readme.txt',
        'relative': b'readme.txt',
    },
    'render': {
        'full_screen': bytes([25, 80, 5, 10]) + bytes((i * 7) & 0xFF for i in range(4000)) + le16(3) + b'\x00\x07' + b'\x02',
        'small_terminal': bytes([12, 40, 20, 70]) + bytes(i & 0xFF for i in range(4000)),
        'wide_terminal': bytes([30, 110, 0xFF, 0]) + b'\x1b\x07' * 2000 + le16(1999) + b'\x7f\x8f',
    },
    'port_spec': {
        'custom': bytes([1]) + b'PORT:3F8:4\0\0',
        'second_arg': bytes([0x12]) + b'\0port:2f8:3\0',
        'fossil': bytes([0]) + b'PORT:F:2\0\0',
        'bad_irq': bytes([0]) + b'PORT:3F8:12\0\0',
        'no_port': bytes([3]) + b'C:\\PCB\\USERS\0COM1\0',
    },
    'telnet': {
        'typing_and_enter': telnet_input(b'A\r\0B\r\nC\xff\xffD\r\nE'),
        'byte_by_byte': telnet_input(b'\xff\xfd\x01\xff\xfb\x03\xff\xfe\x05\xff\xfc\x18hi\r\xff\xf1\n!'
                                     b'\xff\xfd\x00\xff\xfb\x00\xff\xfd\x22', lengths=[1]),
        'subnegotiations': telnet_input(b'1' + subneg(24, b'\0VT100') + b'2' + subneg(31, b'\0\x50\xff\xff\0\x18') +
                                        b'3', lengths=[3, 7]),
        'long_subnegotiation': telnet_input(b'a' + subneg(24, b'z' * 17000) + b'b' + subneg(39, b'q' * 600)[:-2] +
                                            b'\xff\xfb\x01c', lengths=[200, 7, 1]),
        'compressed_start': telnet_input(subneg(86, b'') + b'hello' + bytes([IAC, SB, 85, 251, SE]) + b'there'),
        'answers_pile_up': telnet_input(b''.join(bytes([IAC, 253, n % 256]) for n in range(6000)), lengths=[255],
                                        client_never_reads=True),
    },
    'caller_charset': {
        'accents_and_keys': charset_input(b'caf\xc3\xa9 \xe2\x94\x80\x1b[A\r', b'caf\x82 \xc4\xff'),
        'answer_among_keys': charset_input(b'k\x1b[A\x1b[3;\x1b[12;2Ry\x1b[1;4R', lengths=[1, 2, 3]),
        'broken_sequences': charset_input(b'\xc3A\xe2\x94\xc3\xa9\x80\xbf\xc0\xaf\xed\xa0\x80'
                                          b'\xf0\x9f\x98\x80\xf8!', lengths=[1]),
        'no_answer': charset_input(b'\x1b[1\x1b[99999999999999;1R' + bytes(range(256)), lengths=[7]),
    },
    'uart_rx': {
        # 16550A unpaced: typing, reading, the door's output.
        'type_and_read': uart_input(0, typed(b'hello there'), b'\x07\x20', b'\x06\x7f'),
        # 8250 at 2400: fill to 96 (XOFF), read down to 64 (XON), read the rest.
        'flow_control_8250': uart_input(3, typed(b'abcdefghijklmnopqrstuvwxyz0123456789' * 3), b'\x05\x40',
                                        b'\x06\x20', b'\x05\x10', b'\x06\x7f'),
        # The caller's XOFF and the resuming byte, with output queued and CTS off and on.
        'callers_xoff': uart_input(4, b'\x07\x2f', b'\x00\x00\x13', b'\x07\x2f', b'\x05\x20', b'\x03\x00',
                                   b'\x00\x00\x11', b'\x03\x01', b'\x05\x40', b'\x00\x01xy', b'\x06\x10'),
        # The abort on, Ctrl-K while output waits, line errors, a burst that overruns.
        'abort_errors_overrun': uart_input(6, b'\x08\x01', b'\x07\x2f', b'\x00\x00\x0b',
                                           b'\x02\x04p', b'\x02\x08f', b'\x02\x10\x00',
                                           b'\x01\x1f' + bytes(range(0x40, 0x60)), b'\x05\x10', b'\x06\x7f'),
        # Carrier gone for a while, then back; a purge while held off.
        'carrier_and_purge': uart_input(2, b'\x04\x00', b'\x05\xff', b'\x04\x01',
                                        typed(bytes(range(0x20, 0x7f))), b'\x05\x40', b'\x09\x00',
                                        typed(b'after')),
    },
}


def main():
    for target, seeds in SEEDS.items():
        folder = os.path.join(HERE, 'corpus', target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
