// Calculator: a four-function integer calculator worked with the mouse. It
// keeps one value on the display and one pending operation, evaluates
// strictly from left to right, repeats the last operation when "=" is pressed
// again, and shows ERR after an overflow or a division by zero until C.
#include "apps/apps.h"

#include "data/images.h"
#include "gui/button.h"
#include "gui/grid.h"
#include "gui/window.h"
#include "gui/wm.h"
#include "lib/printf.h"

namespace {

constexpr int WIDTH = 149, HEIGHT = 209;
constexpr gui_color BG_COLOR = 0, DISPLAY_COLOR = 7, TEXT_COLOR = 0;
constexpr gui_rect DISPLAY_RECT = {1, 24, 147, 36};
constexpr int TEXT_MARGIN = 10; // from the text's last column to the display's right edge
constexpr int TEXT_Y = DISPLAY_RECT.y + (DISPLAY_RECT.height - 16) / 2 + 1;
constexpr int KEY_COUNT = 16;

const char *const button_labels[KEY_COUNT] = {
    "7", "8", "9", "/",
    "4", "5", "6", "*",
    "1", "2", "3", "-",
    "0", "C", "=", "+",
};

uint8_t window_pixels[WIDTH * HEIGHT];
gui_surface window_surface;
gui_window window;
gui_widget title_bar;
gui_widget close_button;
gui_widget *widgets[2 + KEY_COUNT];
gui_grid grid;
gui_widget button_widgets[KEY_COUNT];
char buf[32];

int32_t current_val;  // on the display; the right operand of a pending operation
int32_t stored_val;   // the left operand of the pending operation
int32_t last_operand; // the right operand that a repeated "=" applies again
char current_op;      // '+', '-', '*', '/', or 0: nothing pending
char last_op;         // what a repeated "=" applies, or 0
int new_number = 1;   // the next digit starts a number instead of extending it
int error;            // ERR on the display: every key but C is ignored

void update_display()
{
    int length = error ? snprintf(buf, sizeof buf, "ERR")
                       : snprintf(buf, sizeof buf, "%d", current_val);
    gui_surface_draw_rect(&window_surface, DISPLAY_RECT, DISPLAY_COLOR);
    int x = DISPLAY_RECT.x + DISPLAY_RECT.width - 8 * length - TEXT_MARGIN;
    gui_surface_draw_str(&window_surface, static_cast<uint16_t>(x), TEXT_Y, &fonts[0], buf,
                         TEXT_COLOR, DISPLAY_COLOR);
    gui_wm_render_window_region(&window, DISPLAY_RECT);
}

// The operation on the left operand stored_val and the right one
// current_val, in 32 bits. A result that does not fit is an error, as is a
// division by zero: the display then keeps its value behind ERR.
void exec_current_op()
{
    int32_t result = current_val;
    bool failed = false;
    switch (current_op) {
    case '+':
        failed = __builtin_add_overflow(stored_val, current_val, &result);
        break;
    case '-':
        failed = __builtin_sub_overflow(stored_val, current_val, &result);
        break;
    case '*':
        failed = __builtin_mul_overflow(stored_val, current_val, &result);
        break;
    case '/':
        failed = current_val == 0 || (stored_val == INT32_MIN && current_val == -1);
        if (!failed)
            result = stored_val / current_val;
        break;
    }
    if (failed)
        error = 1;
    else
        current_val = result;
    current_op = 0;
    new_number = 1;
}

// False when the digit would take the number past 32 bits: it is ignored.
bool enter_digit(int digit)
{
    if (new_number) {
        current_val = digit;
        new_number = 0;
        return true;
    }
    int32_t shifted;
    if (__builtin_mul_overflow(current_val, 10, &shifted) ||
        __builtin_add_overflow(shifted, digit, &shifted))
        return false;
    current_val = shifted;
    return true;
}

// A second operand typed since the last operator is applied first; an
// operator right after another one only replaces it.
void enter_operator(char op)
{
    if (current_op && !new_number)
        exec_current_op();
    stored_val = current_val;
    current_op = op;
    last_op = 0;
    new_number = 1;
}

// With nothing typed after the operator, the displayed value is also the
// right operand; with nothing pending, the last operation is applied again,
// to the value on the display.
void enter_equals()
{
    if (current_op) {
        last_op = current_op;
        last_operand = current_val;
        exec_current_op();
    } else if (last_op) {
        stored_val = current_val;
        current_val = last_operand;
        current_op = last_op;
        exec_current_op();
    }
}

void clear()
{
    current_val = stored_val = last_operand = 0;
    current_op = last_op = 0;
    new_number = 1;
    error = 0;
}

void on_button_press(gui_widget *w, krn_event event, int x, int y)
{
    gui_button_on_pointer_up(w, event, x, y);
    char key = w->label[0];
    if (error && key != 'C')
        return;
    if (key >= '0' && key <= '9') {
        if (!enter_digit(key - '0'))
            return;
    } else if (key == '+' || key == '-' || key == '*' || key == '/') {
        enter_operator(key);
    } else if (key == '=') {
        enter_equals();
    } else if (key == 'C') {
        clear();
    }
    update_display();
}

void init_app()
{
    gui_window_init(&window, &window_surface, window_pixels, {WIDTH, HEIGHT}, "Calculator",
                    BG_COLOR, widgets, 2 + KEY_COUNT, &title_bar, &close_button);

    grid = {36, 36, 4, 4, 1, 61};
    gui_grid_draw_background(&grid, &window, BG_COLOR);
    for (int i = 0; i < KEY_COUNT; i++) {
        gui_widget *key = &button_widgets[i];
        gui_button_init(key);
        key->rect = gui_grid_cell_rect(&grid, i % grid.cols, i / grid.cols);
        key->borderless = 1;
        key->window = &window;
        key->label = button_labels[i];
        key->font = &fonts[0];
        key->on_pointer_up = on_button_press;
        gui_window_add_widget(&window, key);
    }
}

void show_app()
{
    update_display();
    gui_wm_add_window(&window);
}

} // namespace

gui_app app_calc = {&icon_calc, init_app, show_app};
