// CString: every constructor and every error of the table, the bytes each error gives back,
// taking strings apart and back, copying into an existing C string, and the allocation counts
// (through tests/programs/c_str_probe, which interposes malloc).
#include <lumo/alloc/ffi/c_str.hpp>
#include <lumo/core/fmt/fmt.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/sink.hpp"

using lumo::u8;
using lumo::usize;
using lumo::alloc::ffi::CString;
using lumo::alloc::ffi::FromVecWithNulError;
using lumo::alloc::ffi::NulError;
using lumo::alloc::vec::Vec;
using lumo::core::ffi::CStr;
using lumo::core::slice::Slice;

namespace {

// The Slice only points into s, so the string must outlive its use. A temporary argument lasts
// until the end of the full expression, long enough for a call that copies. Taking size() as the
// length keeps zero bytes inside the string.
Slice<u8> bytes(const std::string& s) { return Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()); }
std::string text(Slice<u8> b) { return std::string(reinterpret_cast<const char*>(b.data()), b.len()); }
// Copies the bytes into a Vec of its own, which can then be handed over by value.
Vec<u8> vec_of(const std::string& s) { return Vec<u8>::from(bytes(s)); }

}  // namespace

TEST(CStringNew, CopiesAndTerminatesOrReportsTheFirstZeroByte) {
    struct Case {
        std::string in;
        bool ok;
        usize position;
    };
    // Texts holding a zero byte need the (pointer, length) constructor: std::string("a\0b") would
    // stop at the zero and hold just "a". In the row of 100 x's the zero is the last byte, at
    // index 100, and is still an error: new_ adds its own terminator and accepts none from the
    // caller.
    const Case cases[] = {
        {"", true, 0},
        {"abc", true, 0},
        {std::string("a\0b", 3), false, 1},
        {std::string("\0", 1), false, 0},
        {std::string(100, 'x') + std::string("\0", 1), false, 100},
        {std::string(100, 'x'), true, 0},
    };
    for (const Case& c : cases) {
        // From bytes, from a text (when the bytes are one) and from a Vec taken over.
        for (int form = 0; form < 3; ++form) {
            auto r = form == 0 ? CString::new_(bytes(c.in))
                     : form == 1 ? CString::new_(lumo::Str(c.in.data(), c.in.size()))
                                 : CString::new_(vec_of(c.in));
            // ASSERT rather than EXPECT, so that the test ends before an _unchecked accessor below
            // reads the alternative that is not there.
            ASSERT_EQ(r.is_ok(), c.ok) << c.in.size() << " form " << form;
            if (c.ok) {
                const CString& s = r.value_unchecked();
                EXPECT_EQ(text(s.as_bytes()), c.in);
                EXPECT_EQ(text(s.as_bytes_with_nul()), c.in + std::string("\0", 1));
                // strlen stops at the first zero, so equality shows both that the terminator is
                // present and that no zero comes before it.
                EXPECT_EQ(std::strlen(s.as_ptr()), c.in.size());
            } else {
                const NulError& e = r.error_unchecked();
                EXPECT_EQ(e.nul_position(), c.position);
                EXPECT_EQ(text(e.as_bytes()), c.in) << "the bytes come back whole";
            }
        }
    }
    // Neither array has a terminating zero; the length comes from the array type, two bytes each.
    const u8 array[] = {'h', 'i'};
    EXPECT_EQ(text(CString::new_(array).unwrap().as_bytes()), "hi");
    u8 mutable_bytes[] = {'o', 'k'};
    EXPECT_EQ(text(CString::new_(lumo::core::slice::SliceMut<u8>(mutable_bytes)).unwrap().as_bytes()), "ok");
}

TEST(CStringNew, TheEmptyTextGivesOneZeroByte) {
    CString s = CString::new_("").unwrap();
    EXPECT_EQ(s.as_bytes_with_nul().len(), 1u);
    EXPECT_TRUE(s.is_empty());
    // A default-constructed CString must look the same as one built from "": one zero byte, not a
    // null or zero-length view.
    CString d;
    EXPECT_EQ(text(d.as_bytes_with_nul()), std::string("\0", 1));
    EXPECT_TRUE(d == s);
}

TEST(CStringNew, NulErrorGivesItsBytesBackAndFormats) {
    // e is an object of its own because the Result it comes from is a temporary that ends with
    // this statement.
    NulError e = CString::new_(bytes(std::string("a\0b", 3))).error_unchecked();
    EXPECT_EQ(lumo_test::fmt<"{}">(e), "nul byte found in provided data at position: 1");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(e), "NulError(1, [97, 0, 98])");
    // The message has 46 characters, so a width of 60 would add 14 spaces if it were applied. None
    // are expected: this Display ignores the width.
    EXPECT_EQ(lumo_test::fmt<"[{:>60}]">(e), "[nul byte found in provided data at position: 1]");
    Vec<u8> back = static_cast<NulError&&>(e).into_vec();
    EXPECT_EQ(text(back.as_slice()), std::string("a\0b", 3));
    // The copy was made with room for the terminator: one block of length + 1.
    EXPECT_EQ(back.capacity(), 4u);
}

TEST(CStringFromVecWithNul, OnlyAVecEndingInItsOnlyZeroByte) {
    struct Case {
        std::string in;
        bool ok;
        const char* display;
        const char* debug;
    };
    // In "a\0b\0" the first zero is at index 1 while the last byte is at index 3, hence
    // InteriorNul(1). The empty input has no last byte at all and counts as not terminated.
    const Case cases[] = {
        {std::string("ab\0", 3), true, "", ""},
        {std::string("a\0b\0", 4), false, "data provided contains an interior nul byte at pos 1",
         "FromVecWithNulError { error_kind: InteriorNul(1), bytes: [97, 0, 98, 0] }"},
        {"ab", false, "data provided is not nul terminated",
         "FromVecWithNulError { error_kind: NotNulTerminated, bytes: [97, 98] }"},
        {"", false, "data provided is not nul terminated", "FromVecWithNulError { error_kind: NotNulTerminated, bytes: [] }"},
    };
    for (const Case& c : cases) {
        // The capacity of 16 exceeds every input, so filling never reallocates and the number
        // tells later which block came back: "ab\0" must end at 3 on success, while an error must
        // still show 16.
        Vec<u8> v = Vec<u8>::with_capacity(16);
        v.extend_from_slice(bytes(c.in));
        auto r = CString::from_vec_with_nul(static_cast<Vec<u8>&&>(v));
        ASSERT_EQ(r.is_ok(), c.ok) << c.display;
        if (c.ok) {
            EXPECT_EQ(text(r.value_unchecked().as_bytes_with_nul()), c.in);
            // The block was shrunk to the length: taking it back shows the capacity.
            Vec<u8> back = static_cast<CString&&>(r.value_unchecked()).into_bytes_with_nul();
            EXPECT_EQ(back.capacity(), c.in.size());
        } else {
            EXPECT_EQ(lumo_test::fmt<"{}">(r.error_unchecked()), c.display);
            EXPECT_EQ(lumo_test::fmt<"{:?}">(r.error_unchecked()), c.debug);
            EXPECT_EQ(text(r.error_unchecked().as_bytes()), c.in);
            Vec<u8> back = static_cast<FromVecWithNulError&&>(r.error_unchecked()).into_bytes();
            EXPECT_EQ(back.capacity(), 16u) << "the same block comes back";
        }
    }
}

// from_vec_unchecked adds the zero itself, while from_vec_with_nul_unchecked expects it as the
// last byte already. The capacities read back through the into_ methods show the size of the final
// block.
TEST(CStringFromVec, UncheckedFormsAppendOrKeepTheTerminatorAndShrink) {
    // Full Vec: grows by exactly one byte, then the block is exactly length + 1.
    Vec<u8> full = Vec<u8>::with_capacity(3);
    full.extend_from_slice(bytes("abc"));
    CString a = CString::from_vec_unchecked(static_cast<Vec<u8>&&>(full));
    EXPECT_EQ(text(a.as_bytes()), "abc");
    // into_bytes leaves the block as it is, so its capacity still counts the terminator: 3 + 1 =
    // 4.
    EXPECT_EQ(static_cast<CString&&>(a).into_bytes().capacity(), 4u);
    // Roomy Vec: shrunk to length + 1.
    Vec<u8> roomy = Vec<u8>::with_capacity(64);
    roomy.extend_from_slice(bytes("xy"));
    CString b = CString::from_vec_unchecked(static_cast<Vec<u8>&&>(roomy));
    EXPECT_EQ(static_cast<CString&&>(b).into_bytes_with_nul().capacity(), 3u);
    Vec<u8> with_nul = Vec<u8>::with_capacity(10);
    with_nul.extend_from_slice(bytes(std::string("q\0", 2)));
    // Nothing may be appended here: "q" and its zero are 2 bytes, and the block goes from 10 to 2.
    // A second terminator would make it 3.
    CString c = CString::from_vec_with_nul_unchecked(static_cast<Vec<u8>&&>(with_nul));
    EXPECT_EQ(text(c.as_bytes()), "q");
    EXPECT_EQ(static_cast<CString&&>(c).into_bytes_with_nul().capacity(), 2u);
}

TEST(CStringIntoString, NotUtf8GivesTheCStringBackIntact) {
    // The byte 0xFF cannot occur in UTF-8, so the conversion fails at offset 0 with one invalid
    // byte. It is passed as bytes because it is not valid text.
    CString s = CString::new_(bytes("\xFF")).unwrap();
    auto r = static_cast<CString&&>(s).into_string();
    ASSERT_TRUE(r.is_err());
    EXPECT_EQ(lumo_test::fmt<"{}">(r.error_unchecked()), "C string contained non-utf8 bytes");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(r.error_unchecked()),
              "IntoStringError { inner: \"\\xff\", error: Utf8Error { valid_up_to: 0, error_len: Some(1) } }");
    EXPECT_EQ(r.error_unchecked().utf8_error().valid_up_to(), 0u);
    CString back = static_cast<lumo::alloc::ffi::IntoStringError&&>(r.error_unchecked()).into_cstring();
    // The terminator has to be in place again after the failed conversion, not just the text.
    EXPECT_EQ(text(back.as_bytes_with_nul()), std::string("\xFF\0", 2));

    auto ok = CString::new_("caf\xC3\xA9").unwrap().into_string();
    ASSERT_TRUE(ok.is_ok());
    EXPECT_TRUE(ok.value_unchecked() == lumo::Str("caf\xC3\xA9"));
}

TEST(CStringRaw, IntoRawAndBackKeepsTheBlock) {
    CString s = CString::new_("handed to C").unwrap();
    const char* before = s.as_ptr();
    // From here the caller owns the block through raw, and it must go back through from_raw
    // exactly once to be released.
    char* raw = static_cast<CString&&>(s).into_raw();
    EXPECT_EQ(raw, before);
    EXPECT_STREQ(raw, "handed to C");
    CString back = CString::from_raw(raw);
    EXPECT_EQ(back.as_ptr(), before);
    // The raw pointer carries no length, so this also checks that from_raw recovers it from the
    // terminator.
    EXPECT_EQ(back.count_bytes(), 11u);
}

TEST(CStringBoxed, IntoABoxAndBackKeepsTheBlock) {
    CString s = CString::new_("boxed").unwrap();
    const char* before = s.as_ptr();
    lumo::alloc::ffi::BoxCStr boxed = static_cast<CString&&>(s).into_boxed_c_str();
    EXPECT_EQ(boxed.as_c_str().as_ptr(), before);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(boxed), "\"boxed\"");
    CString back = static_cast<lumo::alloc::ffi::BoxCStr&&>(boxed).into_c_string();
    EXPECT_EQ(back.as_ptr(), before);
    // A length of 6 takes in the literal's own terminating zero after the five letters;
    // std::string("", 1) below does the same for the empty text.
    EXPECT_EQ(text(back.as_bytes_with_nul()), std::string("boxed", 6));
    // A box that holds no block still views as the empty C string, and so does its CString.
    lumo::alloc::ffi::BoxCStr empty;
    EXPECT_EQ(text(empty.as_c_str().to_bytes_with_nul()), std::string("", 1));
    CString from_empty = static_cast<lumo::alloc::ffi::BoxCStr&&>(empty).into_c_string();
    EXPECT_EQ(text(from_empty.as_bytes_with_nul()), std::string("", 1));
    // Even without a block behind it, into_raw must return a readable, terminated string that
    // from_raw can take back.
    char* raw = static_cast<CString&&>(from_empty).into_raw();
    EXPECT_STREQ(raw, "");
    CString freed = CString::from_raw(raw);
}

TEST(CStringCopies, CopyFromCStrAndCloneIntoReuseOrResize) {
    CString a = CString::from(CStr::literal("copy me"));
    EXPECT_EQ(text(a.as_bytes()), "copy me");
    CString b = a;
    // A copy has its own block; with a shared one, both destructors would free the same memory.
    EXPECT_NE(b.as_ptr(), a.as_ptr());
    EXPECT_TRUE(a == b);
    // Same length: in place.
    CString target = CString::new_("1234567").unwrap();
    const char* block = target.as_ptr();
    lumo::alloc::ffi::clone_into(CStr::literal("abcdefg"), target);
    EXPECT_EQ(target.as_ptr(), block);
    EXPECT_EQ(text(target.as_bytes()), "abcdefg");
    // Other lengths: resized.
    lumo::alloc::ffi::clone_into(CStr::literal("a much longer string than before"), target);
    EXPECT_EQ(text(target.as_bytes()), "a much longer string than before");
    lumo::alloc::ffi::clone_into(CStr::literal("xy"), target);
    EXPECT_EQ(text(target.as_bytes_with_nul()), std::string("xy\0", 3));
    // A source inside the target itself (its own tail).
    CString self = CString::new_("prefix-tail").unwrap();
    // "prefix-" is 7 bytes, so the source is "tail" inside the very block being overwritten. The
    // bytes must be moved before the block is shrunk or released, and the copy must tolerate
    // overlap.
    lumo::alloc::ffi::clone_into(CStr::from_ptr(self.as_ptr() + 7), self);
    EXPECT_EQ(text(self.as_bytes_with_nul()), std::string("tail\0", 5));
    // Here source and target are the same range, which must come out unchanged.
    lumo::alloc::ffi::clone_into(self.as_c_str(), self);
    EXPECT_EQ(text(self.as_bytes()), "tail");
    // Assignment is clone_into.
    b = self;
    EXPECT_EQ(text(b.as_bytes()), "tail");
    // A moved-from C string still views as the empty one.
    CString moved = static_cast<CString&&>(b);
    // Reading b after the move is deliberate: a moved-from CString stays usable, and clone_into
    // below must be able to fill it again.
    EXPECT_TRUE(b.is_empty());
    EXPECT_EQ(b.as_ptr()[0], '\0');
    lumo::alloc::ffi::clone_into(CStr::literal("again"), b);
    EXPECT_EQ(text(b.as_bytes()), "again");
}

TEST(CStringFormatting, DebugAndLossyText) {
    CString s = CString::new_(bytes("a\"\xC3\xA9\xFF")).unwrap();
    // Debug escapes the quote, keeps the valid two-byte character as it is and writes the stray
    // byte as \xff.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(s), "\"a\\\"\xC3\xA9\\xff\"");
    // The byte 0xFF is replaced by U+FFFD, three bytes in UTF-8, so the result needs text of its
    // own. Valid input, as in the last check, is borrowed instead and depends on the CString
    // staying alive.
    auto lossy = lumo::alloc::ffi::to_string_lossy(s);
    EXPECT_TRUE(lossy.is_owned());
    EXPECT_TRUE(lossy.as_ref() == lumo::Str("a\"\xC3\xA9\xEF\xBF\xBD"));
    CString valid = CString::new_("fine").unwrap();
    EXPECT_TRUE(lumo::alloc::ffi::to_string_lossy(valid).is_borrowed());
}

namespace {
// Runs tests/programs/c_str_probe with the arguments; its one line of counts.
std::string probe(const std::string& args) {
    // The probe runs as a separate process, so the allocations of the test framework do not enter
    // its counts. popen passes the line to a shell, which splits args into words.
    std::string cmd = std::string(LUMO_TEST_PROGRAMS_DIR "/c_str_probe ") + args;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "popen failed";
    char buf[256] = {};
    std::string out;
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    // pclose waits for the child and gives a wait status, not the bare exit code: on Linux an exit
    // code of 1 reads as 256.
    int status = pclose(p);
    // Added to the text so that an exact comparison fails even if the counts printed before the
    // failure were right.
    if (status != 0) out += " (status " + std::to_string(status) + ")";
    return out;
}
}  // namespace

TEST(CStringNew, AllocatesOnceForLengthPlusOne) {
    std::string out = probe("cstring_new 100");
    // Checked before the counts, which mean nothing when the probe cannot interpose malloc.
    if (out.find("LUMO-SKIP") != std::string::npos) GTEST_SKIP() << "malloc belongs to the sanitizer";
    EXPECT_EQ(out, "malloc=1 realloc=0 free=0 size=101\n");
    // The empty text still needs a block for its terminator: 0 + 1 = 1 byte.
    EXPECT_EQ(probe("cstring_new 0"), "malloc=1 realloc=0 free=0 size=1\n");
}
