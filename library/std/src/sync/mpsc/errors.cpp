/*
 * Gives the three channel receive errors their text: Display passes a sentence through pad, and
 * Debug writes a bare name with write_str.
 */
#include <lumo/std/sync/mpsc/errors.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

using std::sync::mpsc::RecvError;
using std::sync::mpsc::RecvTimeoutError;
using std::sync::mpsc::TryRecvError;

Result Display<RecvError>::fmt(const RecvError&, Formatter& f) { return f.pad(Str("receiving on a closed channel")); }
Result Debug<RecvError>::fmt(const RecvError&, Formatter& f) { return f.write_str(Str("RecvError")); }

Result Display<TryRecvError>::fmt(const TryRecvError& e, Formatter& f) {
    // Anything but Empty takes the closed text, the same sentence RecvError shows.
    return f.pad(e == TryRecvError::Empty ? Str("receiving on an empty channel") : Str("receiving on a closed channel"));
}
Result Debug<TryRecvError>::fmt(const TryRecvError& e, Formatter& f) {
    return f.write_str(e == TryRecvError::Empty ? Str("Empty") : Str("Disconnected"));
}

Result Display<RecvTimeoutError>::fmt(const RecvTimeoutError& e, Formatter& f) {
    // The second text names both conditions, since a timed receive reports disconnection under its
    // own wording rather than sharing TryRecvError's.
    return f.pad(e == RecvTimeoutError::Timeout ? Str("timed out waiting on channel")
                                                : Str("channel is empty and sending half is closed"));
}
Result Debug<RecvTimeoutError>::fmt(const RecvTimeoutError& e, Formatter& f) {
    return f.write_str(e == RecvTimeoutError::Timeout ? Str("Timeout") : Str("Disconnected"));
}

}  // namespace lumo::core::fmt
