// Test sinks for the formatting engine.
#pragma once

#include <lumo/core/fmt/fmt.hpp>

#include <string>

namespace lumo_test {

// StringSink: appends everything; counts calls so tests can check how output was written.
class StringSink final : public lumo::core::fmt::Write {
public:
    std::string text;
    int str_calls = 0;
    int char_calls = 0;

    lumo::core::fmt::Result write_str(lumo::Str s) override {
        ++str_calls;
        text.append(s.data(), s.len());
        return lumo::core::result::Ok();
    }
    lumo::core::fmt::Result write_char(lumo::Char c) override {
        ++char_calls;
        char buf[4];
        text.append(buf, lumo::core::fmt::encode_utf8(c, buf));
        return lumo::core::result::Ok();
    }
};

// FailingSink: accepts `budget` bytes in whole writes, then refuses every write.
class FailingSink final : public lumo::core::fmt::Write {
public:
    explicit FailingSink(size_t budget) : budget_(budget) {}
    std::string text;

    lumo::core::fmt::Result write_str(lumo::Str s) override {
        if (s.len() > budget_) {
            budget_ = 0;
            return lumo::core::result::Err(lumo::core::fmt::Error{});
        }
        budget_ -= s.len();
        text.append(s.data(), s.len());
        return lumo::core::result::Ok();
    }

private:
    size_t budget_;
};

// render(): the text of a message.
inline std::string render(lumo::core::fmt::Arguments a) {
    StringSink s;
    if (lumo::core::fmt::write(s, a).is_err()) return "<fmt::Error>";
    return s.text;
}

// fmt<"...">(args...): the formatted text, for assertions.
template <lumo::core::fmt::FixedString S, class... A>
std::string fmt(const A&... args) {
    return render(lumo::core::fmt::format_args<S>(args...));
}

}  // namespace lumo_test
