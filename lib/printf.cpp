// The formatter. One character of the format at a time moves the parser
// through text, flags, width, length and conversion; a character that a
// state does not take is handed on to the next state.
#include "lib/printf.h"

#include <limits.h>

#include "lib/string.h"

namespace {

enum : uint8_t { STATE_TEXT, STATE_FLAGS, STATE_WIDTH, STATE_LENGTH, STATE_CONVERSION };
enum : uint8_t { LENGTH_NONE, LENGTH_SHORT, LENGTH_LONG };
enum : uint8_t { CONV_CHAR, CONV_STRING, CONV_DECIMAL, CONV_UNSIGNED, CONV_HEX, CONV_HEX_UPPER };

const char lower_digits[] = "0123456789abcdef";
const char upper_digits[] = "0123456789ABCDEF";

// All output passes through here. The first non-zero return from the callback sets the error flag,
// and from then on characters are dropped, so callers need not check after each one.
void emit(pf_state *st, char c)
{
    if (st->error)
        return;
    if (st->emit(st->emit_data, static_cast<unsigned char>(c)) == 0)
        st->count++;
    else
        st->error = true;
}

// A zero or negative count writes nothing, so callers can pass width minus length without clamping
// it.
void emit_repeated(pf_state *st, char c, int32_t times)
{
    for (int32_t i = 0; i < times; i++)
        emit(st, c);
}

// Every argument is one word on the machine. A string is fetched as a
// pointer all the same, so that a 64-bit host build reads it whole.
uint32_t pf_get_arg(pf_state *st)
{
    return va_arg(*st->args, uint32_t);
}

const char *pf_get_string(pf_state *st)
{
    return va_arg(*st->args, const char *);
}

// Takes the magnitude, with the sign passed separately. Digits come out lowest first, so they are
// gathered in a buffer and written backwards.
void pf_emit_uint(pf_state *st, uint32_t value, int negative)
{
    if (st->length == LENGTH_SHORT)
        value &= 0xFFFF;
    bool hex = st->conv == CONV_HEX || st->conv == CONV_HEX_UPPER;
    uint32_t base = hex ? 16 : 10;
    const char *digits = st->conv == CONV_HEX_UPPER ? upper_digits : lower_digits;

    // Ample room: the longest result is ten decimal digits, for 4294967295. The do-while gives
    // zero its one digit.
    char reversed[32];
    int32_t n = 0;
    do {
        reversed[n++] = digits[value % base];
        value /= base;
    } while (value);

    // The sign takes one column of the width. For -42 in width 6, n is 2 and pad is 3, giving "
    // -42", "-00042" with zero padding, or "-42   " when left-aligned, where the zero flag is
    // ignored.
    int32_t pad = st->width - n - (negative ? 1 : 0);
    if (st->left_align) {
        if (negative)
            emit(st, '-');
    } else {
        // With zero padding the sign must come before the zeros, with spaces it must come after
        // them.
        if (negative && st->zero_pad)
            emit(st, '-');
        emit_repeated(st, st->zero_pad ? '0' : ' ', pad);
        if (negative && !st->zero_pad)
            emit(st, '-');
    }
    while (n > 0)
        emit(st, reversed[--n]);
    if (st->left_align)
        emit_repeated(st, ' ', pad);
}

void emit_padded(pf_state *st, const char *text, int32_t length)
{
    int32_t pad = st->width - length;
    if (!st->left_align)
        emit_repeated(st, ' ', pad);
    for (int32_t i = 0; i < length; i++)
        emit(st, text[i]);
    if (st->left_align)
        emit_repeated(st, ' ', pad);
}

void format_error(pf_state *st)
{
    st->error = true;
}

void convert(pf_state *st, char c)
{
    switch (c) {
    case 'd': {
        uint32_t value = pf_get_arg(st);
        bool negative = static_cast<int32_t>(value) < 0;
        st->conv = CONV_DECIMAL;
        // Negating in unsigned arithmetic also works for the lowest value: 0x80000000 stays
        // 0x80000000 and prints as -2147483648.
        pf_emit_uint(st, negative ? 0u - value : value, negative);
        st->state = STATE_TEXT;
        return;
    }
    case 'u':
    case 'x':
    case 'X':
        st->conv = c == 'u' ? CONV_UNSIGNED : c == 'x' ? CONV_HEX : CONV_HEX_UPPER;
        pf_emit_uint(st, pf_get_arg(st), 0);
        st->state = STATE_TEXT;
        return;
    }
    // Only the integer conversions above accept a length modifier, so "%ls" and "%hc" are errors.
    if (st->length != LENGTH_NONE) {
        format_error(st);
        return;
    }
    if (c == 'c') {
        st->conv = CONV_CHAR;
        char ch = static_cast<char>(pf_get_arg(st));
        emit_padded(st, &ch, 1);
        st->state = STATE_TEXT;
    } else if (c == 's') {
        st->conv = CONV_STRING;
        const char *s = pf_get_string(st);
        // After an error nothing is shown, so a pointer that no longer
        // matches its conversion is never followed.
        if (!st->error) {
            if (!s)
                s = "(null)";
            emit_padded(st, s, static_cast<int32_t>(strlen(s)));
        }
        st->state = STATE_TEXT;
    } else {
        format_error(st);
    }
}

void parse(pf_state *st, char c)
{
    // The cases fall through so that one character can pass several states. In "%5d" the 5 ends
    // the flags and becomes the width; the d then passes through width and length and is converted
    // at once.
    switch (st->state) {
    case STATE_TEXT:
        if (c == '%') {
            st->state = STATE_FLAGS;
            st->zero_pad = false;
            st->left_align = false;
            st->width = 0;
            st->length = LENGTH_NONE;
            st->conv = CONV_CHAR;
        } else {
            emit(st, c);
        }
        return;
    case STATE_FLAGS:
        // Only flags may stand before a second percent sign: "%%" prints one, while "%5%" fails in
        // the width state.
        if (c == '%') {
            emit(st, '%');
            st->state = STATE_TEXT;
            return;
        }
        // Zeros count as flags only until the first other digit: in "%010d" the first sets zero
        // padding, the second belongs to the width 10.
        if (c == '0') {
            st->zero_pad = true;
            return;
        }
        if (c == '-') {
            st->left_align = true;
            return;
        }
        st->state = STATE_WIDTH;
        [[fallthrough]];
    case STATE_WIDTH:
        // Compared as a signed byte, so 0x80-0xFF count as below '0'.
        if (static_cast<signed char>(c) < '0') {
            format_error(st);
            st->state = STATE_CONVERSION;
            return;
        }
        if (c <= '9') {
            int32_t digit = c - '0';
            // Tested before multiplying, so the width never overflows: 214748364 followed by 7
            // gives exactly INT32_MAX and passes, followed by 8 it is an error.
            if (st->width > (INT32_MAX - digit) / 10) {
                // A width that does not fit could never be written out.
                format_error(st);
                st->state = STATE_CONVERSION;
                return;
            }
            st->width = st->width * 10 + digit;
            return;
        }
        st->state = STATE_LENGTH;
        [[fallthrough]];
    case STATE_LENGTH:
        // One modifier at most; the second l of "%lld" is handed to the conversion and rejected
        // there.
        if (st->length == LENGTH_NONE && (c == 'h' || c == 'l')) {
            st->length = c == 'h' ? LENGTH_SHORT : LENGTH_LONG;
            return;
        }
        st->state = STATE_CONVERSION;
        [[fallthrough]];
    case STATE_CONVERSION:
        convert(st, c);
        return;
    }
}

} // namespace

// The caller must have set the callback, its data and the argument list; the rest is reset here or
// at each percent sign. The closing NUL goes through the callback too, so count includes it unless
// an error came first.
void pf_cprintf(const char *fmt, pf_state *st)
{
    st->count = 0;
    st->error = false;
    st->state = STATE_TEXT;
    for (; *fmt; fmt++)
        parse(st, *fmt);
    // A conversion cut off by the end of the format is dropped.
    emit(st, '\0');
}

// The position advances even when the buffer is full, so it ends as the size the whole text would
// need, NUL included.
int pf_vasnprintf_emit(pf_buffer *b, int ch)
{
    if (b->pos < b->size)
        b->buf[b->pos] = static_cast<char>(ch);
    b->pos++;
    return 0;
}

int vsnprintf(char *buf, size_t size, const char *fmt, va_list args) noexcept
{
    pf_buffer buffer = {buf, 0, static_cast<uint32_t>(size)};
    // Arguments are consumed from a copy, so the caller's list is not advanced. The copy also has
    // the true va_list type, whereas a parameter decays to a pointer where va_list is an array.
    va_list copy;
    va_copy(copy, args);
    pf_state st = {};
    st.emit = [](void *data, int ch) { return pf_vasnprintf_emit(static_cast<pf_buffer *>(data), ch); };
    st.emit_data = &buffer;
    st.args = &copy;
    pf_cprintf(fmt, &st);
    va_end(copy);

    if (size == 0)
        return st.error ? -1 : static_cast<int>(buffer.pos - 1);
    if (st.error) {
        // After an error the formatter sends no NUL, so the text written so far is ended here, in
        // the last byte at the latest.
        buf[buffer.pos < size ? buffer.pos : size - 1] = '\0';
        return -1;
    }
    // "hello" in a buffer of 4 leaves the position at 6 and "hell" in the buffer; the last byte
    // becomes the NUL, leaving "hel", and 5 is returned. At position equal to size the NUL already
    // fitted.
    if (buffer.pos > size)
        buf[size - 1] = '\0';
    return static_cast<int>(buffer.pos - 1);
}

int snprintf(char *buf, size_t size, const char *fmt, ...) noexcept
{
    va_list args;
    va_start(args, fmt);
    int length = vsnprintf(buf, size, fmt, args);
    va_end(args);
    return length;
}
