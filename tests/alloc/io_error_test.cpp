// io::Errors that own an error object (the Custom variant), and the in-memory writers.
#include <lumo/alloc/io/cursor.hpp>
#include <lumo/alloc/io/error.hpp>
#include <lumo/alloc/io/vec_writer.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/num/error.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

// C strings are a module of their own; the conversion of their error is tested where it exists.
#if __has_include(<lumo/alloc/ffi/c_str.hpp>)
#include <lumo/alloc/ffi/c_str.hpp>
// Set only where the C string header exists. Both the helper and the conversion test at the end
// depend on it, so the rest of the suite still builds without that module.
#define LUMO_TEST_HAVE_C_STRING 1
#endif

#include "support/sink.hpp"

using lumo::u8;
using lumo::usize;
using lumo::alloc::io::Cursor;
using lumo::alloc::io::VecWriter;
using lumo::alloc::vec::Vec;
using lumo::core::error::ErrorRef;
using lumo::core::io::Error;
using lumo::core::io::ErrorKind;
using lumo::core::io::IoSlice;
using lumo::core::slice::Slice;
using lumo::core::slice::SliceMut;
namespace io = lumo::core::io;
namespace ioerr = lumo::alloc::io::error;
namespace fmt = lumo::core::fmt;
namespace option = lumo::core::option;

namespace {

// The length comes from strlen, so the view ends at the first zero byte and cannot carry one. Text
// with an embedded zero needs a Slice with an explicit length.
Slice<u8> bytes(const char* s) { return Slice<u8>(reinterpret_cast<const u8*>(s), std::strlen(s)); }
std::string text_of(const Vec<u8>& v) { return std::string(reinterpret_cast<const char*>(v.data()), v.len()); }

// An error object that counts its live copies and names the error it wraps.
struct Tracked {
    // Shared by all Tracked objects in the process, so a test that reads the counters resets them
    // first.
    static inline int live = 0;
    static inline int destroyed = 0;
    int id;
    explicit Tracked(int i) : id(i) { ++live; }
    // The new object counts as live at once, while the moved-from one keeps counting until its own
    // destructor runs. Declaring this constructor also removes the implicit copy, so a Tracked can
    // only be handed on by moving.
    Tracked(Tracked&& o) noexcept : id(o.id) { ++live; }
    ~Tracked() {
        --live;
        ++destroyed;
    }
};
fmt::Result lumo_display(const Tracked& t, fmt::Formatter& f) { return fmt::write<"tracked #{}">(f.sink(), t.id); }
fmt::Result lumo_debug(const Tracked& t, fmt::Formatter& f) {
    return f.debug_struct("Tracked").field("id", t.id).finish();
}

// An error object that says which error caused it.
struct Wrapper {
    lumo::core::num::ParseIntError inner;
};
fmt::Result lumo_display(const Wrapper&, fmt::Formatter& f) { return f.write_str("bad number"); }
fmt::Result lumo_debug(const Wrapper&, fmt::Formatter& f) { return f.write_str("Wrapper"); }
// Supplies the inner number error as the source of a Wrapper; the Wrapper itself is not part of
// the answer.
option::Option<ErrorRef> lumo_error_source(const Wrapper& w) { return ErrorRef(w.inner); }

}  // namespace

TEST(IoCustomError, ATextPayloadIsCopiedAndPrintedAsText) {
    std::string original = "disk \"A\" on fire";
    Error e = ioerr::new_(ErrorKind::Other, lumo::Str(original.data(), original.size()));
    // Overwriting the original after construction tells a copy from a view: an error that still
    // pointed at the string would print dashes below.
    original.assign(original.size(), '-');
    EXPECT_TRUE(e.is_custom());
    // The low two bits of the representation tell the variants apart, and an owned object has the
    // value 1 there.
    EXPECT_EQ(e.repr() & 3, 1u);
    EXPECT_EQ(e.kind(), ErrorKind::Other);
    EXPECT_EQ(e.os_code(), option::None);
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "disk \"A\" on fire");
    // The object's own Display, with the placeholder's options.
    EXPECT_EQ(lumo_test::fmt<"[{:>20}]">(e), "[    disk \"A\" on fire]");
    // Display printed the text raw; Debug adds the kind, quotes the text and escapes the quotes
    // inside it.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(e), "Custom { kind: Other, error: \"disk \\\"A\\\" on fire\" }");
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(e),
              "Custom {\n    kind: Other,\n    error: \"disk \\\"A\\\" on fire\",\n}");
    // The text is the error itself and not a cause of it, so there is no source, yet get_ref still
    // reaches the payload.
    EXPECT_TRUE(e.source().is_none());
    ASSERT_TRUE(e.get_ref().is_some());
    EXPECT_EQ(lumo_test::fmt<"{}">(*e.get_ref()), "disk \"A\" on fire");
}

TEST(IoCustomError, AnObjectPayloadIsDestroyedExactlyOnceWithItsError) {
    Tracked::live = 0;
    Tracked::destroyed = 0;
    {
        // The temporary Tracked(7) dies at the end of this statement, so the one object left alive
        // is the one the error owns.
        Error e = ioerr::new_(ErrorKind::InvalidData, Tracked(7));
        EXPECT_EQ(Tracked::live, 1);
        EXPECT_EQ(e.kind(), ErrorKind::InvalidData);
        EXPECT_EQ(lumo_test::fmt<"{}">(e), "tracked #7");
        EXPECT_EQ(lumo_test::fmt<"{:?}">(e), "Custom { kind: InvalidData, error: Tracked { id: 7 } }");
        // Moving the error hands over the owned object without making another Tracked. With number
        // 8 added below the live count is therefore 2, not 3.
        Error moved(static_cast<Error&&>(e));
        Error other = ioerr::other(Tracked(8));
        EXPECT_EQ(other.kind(), ErrorKind::Other);
        EXPECT_EQ(Tracked::live, 2);
        // Assignment releases the error it replaces.
        other = static_cast<Error&&>(moved);
        // Number 8 went away with the assignment and number 7 changed owner, which takes the count
        // from 2 to 1.
        EXPECT_EQ(Tracked::live, 1);
        EXPECT_EQ(lumo_test::fmt<"{}">(other), "tracked #7");
    }
    // Three Error variables end with the block, but just one still owns an object. A second
    // release by a moved-from error would push the count below zero.
    EXPECT_EQ(Tracked::live, 0);
}

TEST(IoCustomError, SourceAndCauseAreTheObjectsOwn) {
    Error e = ioerr::new_(ErrorKind::InvalidInput,
                          Wrapper{lumo::core::num::ParseIntError(lumo::core::num::IntErrorKind::InvalidDigit)});
    // The question is passed to the payload, so the result is the inner ParseIntError and not the
    // Wrapper that prints "bad number".
    auto src = e.source();
    ASSERT_TRUE(src.is_some());
    EXPECT_EQ(lumo_test::fmt<"{}">(*src), "invalid digit found in string");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(*src), "ParseIntError { kind: InvalidDigit }");
    EXPECT_TRUE(e.cause().is_some());
    EXPECT_TRUE(src->source().is_none());
    EXPECT_EQ(src->description(), lumo::Str("description() is deprecated; use Display"));

    // Here the number error is the payload itself. It is what gets printed, but it is not reported
    // as its own source.
    Error plain = ioerr::other(lumo::core::num::ParseIntError(lumo::core::num::IntErrorKind::Empty));
    EXPECT_EQ(lumo_test::fmt<"{}">(plain), "cannot parse integer from empty string");
    EXPECT_TRUE(plain.source().is_none());
}

TEST(IoCustomError, TheOtherVariantsHaveNoSource) {
    // A bare kind, a static message and an OS code own no error object, so there is nothing to ask
    // for a source.
    EXPECT_TRUE(Error(ErrorKind::Other).source().is_none());
    EXPECT_TRUE(Error(io::const_error::INVALID_UTF8).cause().is_none());
    EXPECT_TRUE(Error::from_raw_os_code(2).source().is_none());
}

TEST(VecWriter, AppendsEverythingAndReservesOnceForAVector) {
    Vec<u8> v;
    VecWriter w(v);
    EXPECT_TRUE(w.is_write_vectored());
    EXPECT_EQ(w.write(bytes("abc")).unwrap(), 3u);
    // The empty slice in the middle adds nothing and must not end the write early: 10 + 0 + 3
    // gives the 13 bytes expected below.
    IoSlice slices[] = {IoSlice(bytes("0123456789")), IoSlice(), IoSlice(bytes("xyz"))};
    Vec<u8> fresh;
    VecWriter fw(fresh);
    EXPECT_EQ(fw.write_vectored(Slice<IoSlice>(slices)).unwrap(), 13u);
    EXPECT_EQ(text_of(fresh), "0123456789xyz");
    EXPECT_EQ(fresh.capacity(), 13u) << "one reservation for the total, not growth per slice";
    // The array is passed as mutable here, so this call comes after the other use of the slices
    // and nothing reads them afterwards.
    ASSERT_TRUE(w.write_all_vectored(SliceMut<IoSlice>(slices)).is_ok());
    ASSERT_TRUE(w.write_all(bytes("!")).is_ok());
    ASSERT_TRUE(w.flush().is_ok());
    ASSERT_TRUE(lumo::core::io::write<"{:>4}|">(w, 42).is_ok());
    EXPECT_EQ(text_of(v), "abc0123456789xyz!  42|");
}

TEST(SliceCursor, WritesWhatFitsAndStopsAtTheEnd) {
    u8 storage[4] = {};
    Cursor<SliceMut<u8>> c(SliceMut<u8>(storage, 4));
    // Four of the five bytes fit. The cursor then accepts nothing more, which the formatted write
    // reports as WriteZero, while the bytes already stored stay in place.
    auto r = lumo::core::io::write<"{}">(c, lumo::Str("hello"));
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(r.unwrap_err().kind(), ErrorKind::WriteZero);
    EXPECT_EQ(lumo_test::fmt<"{}">(r.unwrap_err()), "failed to write whole buffer");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(storage), 4), "hell");
    EXPECT_EQ(c.position(), 4u);
    // A direct write on a full cursor is not an error; it succeeds with a count of zero.
    EXPECT_EQ(c.write(bytes("x")).unwrap(), 0u);

    struct Case {
        lumo::u64 pos;
        const char* input;
        usize written;
        lumo::u64 after;
    };
    // Six bytes of room: min(len, N - min(p, N)) bytes at min(p, N), p advanced by that.
    const Case cases[] = {{0, "abc", 3, 3}, {4, "abc", 2, 6}, {6, "abc", 0, 6}, {9, "abc", 0, 9}, {2, "", 0, 2}};
    // Position 4 leaves 6 - 4 = 2 bytes of room, so two of "abc" are written and the position
    // becomes 6. Position 9 leaves none, and the position stays 9 instead of being pulled back to
    // 6.
    for (const Case& k : cases) {
        u8 room[6] = {};
        Cursor<SliceMut<u8>> cur(SliceMut<u8>(room, 6));
        cur.set_position(k.pos);
        EXPECT_EQ(cur.write(bytes(k.input)).unwrap(), k.written) << k.pos;
        EXPECT_EQ(cur.position(), k.after) << k.pos;
    }
}

#ifdef LUMO_TEST_HAVE_C_STRING
namespace {
// What a function returning io::Result does with a C string it cannot make.
io::Result<usize> c_string_length(Slice<u8> text) {
    // On failure the macro returns from this function at once, and the NulError turns into an
    // io::Error through the implicit conversion checked below.
    lumo::alloc::ffi::CString s = LUMO_TRY(lumo::alloc::ffi::CString::new_(text));
    return lumo::core::result::Ok(s.as_bytes().len());
}
}  // namespace

TEST(IoErrorFrom, ACStringWithANulByteBecomesTheStaticInvalidInputMessage) {
    using lumo::alloc::ffi::c_str::NulError;
    // The conversion consumes the error (its bytes are freed), so only an rvalue converts.
    static_assert(std::is_convertible_v<NulError&&, Error>);
    static_assert(!std::is_convertible_v<NulError&, Error>);

    auto fine = c_string_length(bytes("abc"));
    ASSERT_TRUE(fine.is_ok());
    EXPECT_EQ(std::move(fine).unwrap(), 3u);

    // The length is given by hand because strlen would stop after the first letter.
    const u8 with_nul[] = {'a', 0, 'b'};
    auto refused = c_string_length(Slice<u8>(with_nul, 3));
    ASSERT_TRUE(refused.is_err());
    Error e = std::move(refused).unwrap_err();
    EXPECT_EQ(e.kind(), ErrorKind::InvalidInput);
    ASSERT_TRUE(e.is_simple_message());
    // Comparing addresses shows that the error refers to the shared static message and not to an
    // equal one made for the occasion.
    EXPECT_EQ(&e.simple_message_unchecked(), &io::const_error::DATA_NUL);
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "data provided contains a nul byte");
}
#endif
