// The caller's end of a COM port's line for tests: a modem with someone on
// it. It raises DCD, CTS and DSR, types bytes into the port as the device
// takes them (one per character time on a paced line), collects what the
// door transmits and when, and notes every change of DTR and RTS.
//
//   scenario::CallerLine caller;
//   caller.attach(1);                 // COM1, carrier on
//   caller.type("Y\r");
//   ... the door runs ...
//   EXPECT_EQ(caller.sent(), "...");
//   caller.set_carrier(false);
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "door/platform/cpu/clock.h"
#include "door/platform/dev/line.h"

namespace scenario {

class CallerLine {
public:
    struct OutputChange {
        pc::Nanos at;
        bool dtr, rts;
    };

    CallerLine() = default;
    ~CallerLine() { detach(); }
    CallerLine(const CallerLine&) = delete;
    CallerLine& operator=(const CallerLine&) = delete;

    // Connects to COM n with the modem lines on; rate_bps paces both ways
    // (0: every byte at once).
    void attach(int port = 1, uint32_t rate_bps = 0);
    void detach();
    bool attached() const { return line_ != nullptr; }

    void type(const std::string& bytes);
    size_t pending() const { return typed_.size() - typed_at_; }  // typed, not yet taken

    void set_carrier(bool on);
    void set_cts(bool on);
    void set_dsr(bool on);

    const std::string& sent() const { return sent_; }
    std::string& sent_bytes() { return sent_; }  // for a test that clears or trims it
    const std::vector<pc::Nanos>& sent_at() const { return sent_at_; }  // per byte
    void clear_sent();
    void reset();  // nothing typed, sent or noted
    const std::vector<OutputChange>& outputs() const { return outputs_; }
    bool dtr() const { return line_ && line_->dtr; }
    bool rts() const { return line_ && line_->rts; }

private:
    static void on_transmit(void* ctx, uint8_t byte);
    static void on_outputs(void* ctx, bool dtr, bool rts);
    static void on_room(void* ctx);
    static bool on_idle(void* ctx);
    static void on_pace(void* ctx);
    bool pump();

    pc::Line* line_ = nullptr;
    std::string typed_;
    size_t typed_at_ = 0;
    pc::Nanos next_push_ = 0;
    pc::EventId pace_event_ = 0;
    std::string sent_;
    std::vector<pc::Nanos> sent_at_;
    std::vector<OutputChange> outputs_;
};

}  // namespace scenario
