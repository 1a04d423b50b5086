#include "tests/support/caller_line.h"

namespace scenario {

void CallerLine::attach(int port, uint32_t rate_bps) {
    detach();
    line_ = pc::serial_line(port);
    if (!line_) return;
    line_->rate_bps = rate_bps;
    line_->conn = pc::LineConnection{on_transmit, on_outputs, on_room, this};
    pc::line_set_inputs(*line_, pc::LineInputs{true, true, true, false});
    pc::add_idle_hook(on_idle, this);
}

void CallerLine::detach() {
    if (!line_) return;
    pc::remove_idle_hook(on_idle, this);
    if (pace_event_) pc::cancel_event(pace_event_);
    pace_event_ = 0;
    line_->conn = pc::LineConnection{};
    line_ = nullptr;
}

void CallerLine::type(const std::string& bytes) {
    typed_ += bytes;
    pump();
}

// Pushes what the device can take now. True when something went in.
bool CallerLine::pump() {
    if (!line_) return false;
    bool pushed = false;
    uint64_t char_ns = pc::line_char_ns(*line_);
    while (pending() > 0 && pc::line_rx_room(*line_) > 0) {
        if (char_ns && pc::now() < next_push_) {
            if (!pace_event_) pace_event_ = pc::schedule_at(next_push_, on_pace, this);
            break;
        }
        pc::line_push(*line_, uint8_t(typed_[typed_at_++]));
        pushed = true;
        if (char_ns) next_push_ = pc::now() + char_ns;
    }
    if (pending() == 0) {
        typed_.clear();
        typed_at_ = 0;
    }
    return pushed;
}

void CallerLine::set_carrier(bool on) {
    if (!line_) return;
    pc::LineInputs in = line_->in;
    in.dcd = on;
    pc::line_set_inputs(*line_, in);
}

void CallerLine::set_cts(bool on) {
    if (!line_) return;
    pc::LineInputs in = line_->in;
    in.cts = on;
    pc::line_set_inputs(*line_, in);
}

void CallerLine::set_dsr(bool on) {
    if (!line_) return;
    pc::LineInputs in = line_->in;
    in.dsr = on;
    pc::line_set_inputs(*line_, in);
}

void CallerLine::clear_sent() {
    sent_.clear();
    sent_at_.clear();
}

void CallerLine::reset() {
    typed_.clear();
    typed_at_ = 0;
    next_push_ = 0;
    clear_sent();
    outputs_.clear();
}

void CallerLine::on_transmit(void* ctx, uint8_t byte) {
    CallerLine& c = *static_cast<CallerLine*>(ctx);
    c.sent_.push_back(char(byte));
    c.sent_at_.push_back(pc::now());
}

void CallerLine::on_outputs(void* ctx, bool dtr, bool rts) {
    static_cast<CallerLine*>(ctx)->outputs_.push_back(OutputChange{pc::now(), dtr, rts});
}

void CallerLine::on_room(void* ctx) { static_cast<CallerLine*>(ctx)->pump(); }

bool CallerLine::on_idle(void* ctx) { return static_cast<CallerLine*>(ctx)->pump(); }

void CallerLine::on_pace(void* ctx) {
    CallerLine& c = *static_cast<CallerLine*>(ctx);
    c.pace_event_ = 0;
    c.pump();
}

}  // namespace scenario
