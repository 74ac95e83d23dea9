// The formatter: its edge cases, the formats it must refuse, and a
// differential check against the host C library over every accepted shape.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "lib/printf.h"
#include "tests/host/runtime.h"

namespace {

// What one formatting call gives back. The returned length and the text are kept apart because
// they differ when the output is cut: six characters into a buffer of four give length 6 and the
// text "abc".
struct result {
    int length;
    std::string text; // the buffer up to its terminator
    bool operator==(const result &) const = default;
};

// The test framework prints failed comparisons through this, so a mismatch shows the length and
// the quoted text, with padding visible at both ends.
std::ostream &operator<<(std::ostream &out, const result &r)
{
    return out << r.length << " \"" << r.text << "\"";
}

template <typename... Args>
result ours(size_t size, const char *fmt, Args... args)
{
    // One byte more than the formatter is told about. It holds '#', so a terminator or character
    // written at index size shows up as a changed byte.
    std::vector<char> buf(size + 1, '#');
    int length = vos_snprintf(buf.data(), size, fmt, args...);
    EXPECT_EQ(buf[size], '#') << "wrote past the buffer for \"" << fmt << "\"";
    // The text ends at the first NUL, so a NUL written by %c would hide what follows it. With size
    // 0 no terminator is written, and reading the buffer as a string would run past its end.
    return {length, size ? std::string(buf.data()) : std::string()};
}

// The host C library's answer for the same format. Our long is 32 bits, as
// on the machine, so the host is asked without the l.
template <typename... Args>
result host(size_t size, const char *fmt, Args... args)
{
    std::string narrowed = fmt;
    // This removes every l, in literal text as well as in conversions, so a format given to both
    // sides must not have an l among its literal characters.
    std::erase(narrowed, 'l');
    std::vector<char> buf(size + 1, '#');
    int length = snprintf(buf.data(), size, narrowed.c_str(), args...);
    return {length, size ? std::string(buf.data()) : std::string()};
}

TEST(Printf, EdgeCases)
{
    struct {
        const char *fmt;
        uint32_t arg;
        const char *text;
    } cases[] = {
        {"%05d", uint32_t(-42), "-0042"},
        {"%5d", uint32_t(-42), "  -42"},
        {"%-5d", uint32_t(-42), "-42  "},
        {"%-05d", uint32_t(-42), "-42  "},
        {"%02X", 10, "0A"},
        {"%x", uint32_t(-1), "ffffffff"},
        {"%hu", uint32_t(-1), "65535"},
        {"%hx", 0x12345678, "5678"},
        {"%d", 0, "0"},
        {"%d", 0x80000000u, "-2147483648"},
        {"%ld", 123, "123"},
        {"%-3c", 'x', "x  "},
        {"%05c", 'x', "    x"}, // no zeros for characters
        {"%%", 0, "%"},
        {"%-%", 0, "%"},
        {"50%", 0, "50"},    // a conversion cut off by the end is dropped
        {"%-0", 0, ""},
        {"<%0d>", 7, "<7>"},
        {"%3d|%-4u|%x", 5, "  5|0   |0"},
    };
    // Each row passes its own argument and two zeros, which only the last row's second and third
    // conversions use. The expected length is that of the text, since every row fits into 64
    // bytes.
    for (const auto &c : cases)
        EXPECT_EQ(ours(64, c.fmt, c.arg, 0, 0), (result{int(strlen(c.text)), c.text}))
            << "format \"" << c.fmt << "\"";
}

// A width is a minimum and never cuts a string, the 0 flag pads strings with spaces, and a null
// pointer prints as "(null)": six characters and two brackets make 8.
TEST(Printf, StringsAreWrittenWholeWithSpacePadding)
{
    EXPECT_EQ(ours(64, "%5s", "ab"), (result{5, "   ab"}));
    EXPECT_EQ(ours(64, "%-5s|", "ab"), (result{6, "ab   |"}));
    EXPECT_EQ(ours(64, "%05s", "ab"), (result{5, "   ab"}));
    EXPECT_EQ(ours(64, "%1s", "abc"), (result{3, "abc"}));
    EXPECT_EQ(ours(64, "[%s]", static_cast<const char *>(nullptr)), (result{8, "[(null)]"}));
}

TEST(Printf, ANulCharacterIsWrittenAndCounted)
{
    char buf[8];
    EXPECT_EQ(vos_snprintf(buf, sizeof buf, "a%cb", 0), 3);
    // Four bytes are compared directly, because a string made from the buffer would stop at the
    // NUL after the a. The fourth byte is the terminator, which the returned 3 leaves out.
    EXPECT_EQ(0, memcmp(buf, "a\0b\0", 4));
}

TEST(Printf, CutTextKeepsItsFullLength)
{
    EXPECT_EQ(ours(4, "abcdef"), (result{6, "abc"}));
    EXPECT_EQ(ours(7, "abcdef"), (result{6, "abcdef"})); // exactly size - 1 fits
    // The cut may fall inside a number: "abc123" is six long, and five characters and the
    // terminator fill the buffer.
    EXPECT_EQ(ours(6, "abc%d", 123), (result{6, "abc12"}));
    EXPECT_EQ(ours(1, "abc"), (result{3, ""}));
    EXPECT_EQ(ours(0, "abc%d", 5), (result{4, ""})); // size 0 writes nothing
}

TEST(Printf, FormatsOutsideTheSubsetAreErrors)
{
    // Each of these the host C library accepts.
    const char *refused[] = {
        "%.2d", "%i", "%o", "%p", "%+d", "% d", "%#x", "%*d", "%5%", "%hhd", "%lld",
        "%hc", "%lc", "%hs", "%ls", "%zd", "%jd", "%e", "%5.1s", "%-+5d", "%\x80" "d",
    };
    for (const char *fmt : refused)
        EXPECT_EQ(ours(64, fmt, 1, 2, 3).length, -1) << "format \"" << fmt << "\"";
}

TEST(Printf, AnErrorIsStickyAndKeepsWhatCameBefore)
{
    EXPECT_EQ(ours(64, "ab%ic%d", 1, 2), (result{-1, "ab"}));
    EXPECT_EQ(ours(64, "%d%.2d%d", 7, 8, 9), (result{-1, "7"}));
    // The error wins over the cut: the result is -1 and not a length, while the buffer still holds
    // the three characters that fit, terminated.
    EXPECT_EQ(ours(4, "abcdef%i", 1), (result{-1, "abc"}));
    EXPECT_EQ(ours(64, "%99999999999d", 1).length, -1); // a width that cannot be written
}

// Drives the parser directly, with an emit that can fail.
struct sink {
    std::string out;
    // How many characters are accepted before emit fails; the default is never reached.
    size_t fail_at = SIZE_MAX;
    static int emit(void *data, int ch)
    {
        sink *s = static_cast<sink *>(data);
        // Checked before appending, so a refused character leaves the size as it was and every
        // later call fails too.
        if (s->out.size() == s->fail_at)
            return -1;
        s->out += static_cast<char>(ch);
        return 0;
    }
};

// The returned state still points at the local argument list, which has ended by then, so callers
// may read only its plain results, such as count and error.
pf_state run(sink &s, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    pf_state st = {};
    st.emit = sink::emit;
    st.emit_data = &s;
    st.args = &args;
    pf_cprintf(fmt, &st);
    va_end(args);
    return st;
}

TEST(Printf, CountIncludesTheTerminator)
{
    sink s;
    pf_state st = run(s, "x=%d", 42);
    // Four characters and the NUL make 5. The NUL goes through emit like any other character, so
    // the expected string needs its explicit length to keep it.
    EXPECT_FALSE(st.error);
    EXPECT_EQ(st.count, 5u);
    EXPECT_EQ(s.out, std::string("x=42\0", 5));
}

TEST(Printf, AFailedEmitStopsTheOutput)
{
    sink s;
    s.fail_at = 2;
    pf_state st = run(s, "abcdef");
    EXPECT_TRUE(st.error);
    // Only accepted characters count: a and b went through, c was refused, and neither the rest
    // nor a terminator reached the sink.
    EXPECT_EQ(st.count, 2u);
    EXPECT_EQ(s.out, "ab");
}

TEST(Printf, ConversionsAfterAnErrorStillTakeTheirArguments)
{
    va_list args;
    auto next_after = [&](const char *fmt, ...) {
        va_start(args, fmt);
        sink s;
        pf_state st = {};
        st.emit = sink::emit;
        st.emit_data = &s;
        // The list is passed by address, so the parser's reads move this function's own list on,
        // and the va_arg below finds the first argument left over.
        st.args = &args;
        pf_cprintf(fmt, &st);
        uint32_t next = va_arg(args, uint32_t);
        va_end(args);
        return std::make_pair(st.error, next);
    };
    // The refused %.2d still takes the 1 and %d takes the 2, leaving 3. In the next case %i takes
    // nothing, so %s gets the pointer that belongs to it and 3 is again left.
    EXPECT_EQ(next_after("%.2d%d", 1, 2, 3), std::make_pair(true, 3u));
    EXPECT_EQ(next_after("%i%s", "a", 3), std::make_pair(true, 3u));
}

// Every shape the grammar accepts, against the host C library.
TEST(PrintfDifferential, EveryAcceptedShape)
{
    const char *flags[] = {"", "0", "-", "0-", "-0", "00", "--"};
    const char *widths[] = {"", "1", "3", "8", "11", "20"};
    const int32_t signed_values[] = {0, 1, -1, 9, -10, 42, -42, 99999, INT_MAX, INT_MIN,
                                     32767, -32768, 123456789};
    const uint32_t unsigned_values[] = {0, 1, 9, 10, 0xff, 0xffff, 0x10000, 0xdeadbeef,
                                        0x80000000u, 0xffffffffu};
    const char *strings[] = {"", "a", "hello", "longer than any width here"};
    int checked = 0;

    for (const char *flag : flags)
        for (const char *width : widths) {
            // The angle brackets make padding on either side part of the compared text.
            std::string head = std::string("<%") + flag + width;
            for (const char *length : {"", "h", "l"}) {
                for (char conv : {'d', 'u', 'x', 'X'}) {
                    std::string fmt = head + length + conv + ">";
                    if (conv == 'd') {
                        for (int32_t v : signed_values) {
                            // The host narrows %hd to a signed short; only
                            // values that fit mean the same in both.
                            if (*length == 'h' && (v < -32768 || v > 32767))
                                continue;
                            ASSERT_EQ(ours(64, fmt.c_str(), v), host(64, fmt.c_str(), v))
                                << fmt << " " << v;
                            checked++;
                        }
                    } else {
                        // No value is skipped for h here, since both sides keep the low 16 bits:
                        // 0x10000 prints as 0.
                        for (uint32_t v : unsigned_values) {
                            ASSERT_EQ(ours(64, fmt.c_str(), v), host(64, fmt.c_str(), v))
                                << fmt << " " << v;
                            checked++;
                        }
                    }
                }
            }
            if (strchr(flag, '0'))
                continue; // the host zero-pads strings and characters; we do not
            std::string fmt = head + "s>";
            for (const char *s : strings) {
                ASSERT_EQ(ours(64, fmt.c_str(), s), host(64, fmt.c_str(), s)) << fmt << " " << s;
                checked++;
            }
            fmt = head + "c>";
            for (int c : {int('a'), int(' '), int('%'), 255}) {
                ASSERT_EQ(ours(64, fmt.c_str(), c), host(64, fmt.c_str(), c)) << fmt << " " << c;
                checked++;
            }
        }
    // Guards against loops that skip too much: 42 pairs of flag and width with 125 integer checks
    // each, and 18 pairs with 8 string and character checks, make 5394.
    EXPECT_GT(checked, 3000);
}

// Random texts of literal characters and accepted conversions, cut by random
// buffer sizes. VOSTIL_FUZZ_ITERATIONS makes the run longer.
TEST(PrintfDifferential, RandomFormatsAndSizes)
{
    unsigned iterations = 100000;
    if (const char *env = getenv("VOSTIL_FUZZ_ITERATIONS"))
        iterations = strtoul(env, nullptr, 10);
    // The fixed seed gives the same formats on each run, so a failure can be repeated.
    std::mt19937 rng(20261215);
    auto pick = [&](int n) { return static_cast<int>(rng() % n); };
    const char *strings[] = {"", "x", "word", "a somewhat longer string"};

    for (unsigned i = 0; i < iterations; i++) {
        std::string fmt;
        // Integers and pointers alike travel in one 64-bit slot each; a
        // 32-bit conversion reads the low half.
        uint64_t args[4] = {};
        int used = 0;
        // One to six pieces, as the count runs down to and including 0.
        for (int piece = pick(6); piece >= 0; piece--) {
            // Once the four argument slots are used, the remaining pieces are literal, so no
            // conversion reads past the arguments passed.
            if (pick(3) == 0 || used == 4) {
                const char literal[] = "abc %%-0123456789";
                int n = pick(sizeof literal - 1);
                // A literal percent sign must be doubled, or it would start a conversion that
                // takes an argument nobody counted.
                fmt += literal[n] == '%' ? "%%" : std::string(1, literal[n]);
                continue;
            }
            const char convs[] = "duxXcs";
            char conv = convs[pick(6)];
            bool text = conv == 'c' || conv == 's';
            fmt += '%';
            // Strings and characters get only the minus flag, because the two sides differ on zero
            // padding for them.
            for (int f = pick(3); f > 0; f--)
                fmt += text ? '-' : "0-"[pick(2)];
            if (pick(2))
                fmt += std::to_string(1 + pick(25));
            uint64_t value = rng();
            if (!text && pick(3) == 0) {
                bool narrow = pick(2);
                fmt += narrow ? 'h' : 'l';
                // For %hd the value is brought into the signed 16-bit range first, where both
                // sides agree: 0x12348000 becomes -32768, stored as 0xffff8000.
                if (narrow && conv == 'd')
                    value = static_cast<uint32_t>(static_cast<int16_t>(value));
            }
            fmt += conv;
            // Characters are drawn from 1 to 255, because a NUL would end the compared text early.
            if (conv == 's')
                value = reinterpret_cast<uintptr_t>(strings[pick(4)]);
            else if (conv == 'c')
                value = 1 + pick(255);
            else if (pick(4) == 0)
                value = static_cast<uint32_t>(pick(3) - 1); // -1, 0, 1
            args[used++] = value;
        }
        // Sizes run from 1 to 48, so many outputs are cut, and the full length must still agree.
        size_t size = 1 + pick(48);
        ASSERT_EQ(ours(size, fmt.c_str(), args[0], args[1], args[2], args[3]),
                  host(size, fmt.c_str(), args[0], args[1], args[2], args[3]))
            << "format \"" << fmt << "\", size " << size;
    }
}

} // namespace
