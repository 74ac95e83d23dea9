"""The soak's model of the desktop: what the input should have done to the window stack,
the windows' places and the launcher's page, written from how the desktop behaves for a
user, not from its code. It also knows its input path: a relative pointer (PS/2, USB
mouse) stops at x = 800 and y = 600, one beyond the last pixel; an absolute one (the
VMware interface, a USB tablet) stands on pixels only, so at most at 799 and 599.

A gesture is the positions the pointer took from a press of the primary button to its
release: the press raises the window under it; on a title bar the window then follows
the pointer, kept inside the desktop area; a button (a window's close button, a launcher
icon or page button) acts on the release if the pointer never left it meanwhile."""

SCREEN = (0, 0, 800, 600)
DESKTOP = (0, 0, 736, 576)  # where windows live
PANEL = (736, 0, 64, 600)   # the launcher
SLOTS = 10                  # icons a launcher page
MAX_WINDOWS = 10
BAR = 24                    # a window's title bar and close button are this high
CLOSE = 23                  # the close button's columns that the title bar leaves it


def inside(rect, point):
    x, y, width, height = rect
    return x <= point[0] < x + width and y <= point[1] < y + height


def icon_rect(slot):
    return (744, 8 + 56 * slot, 48, 48)


PREV_PAGE = (737, 576, 31, 24)
NEXT_PAGE = (768, 576, 32, 24)


def title_rect(window):
    x, y, width, _ = window
    return (x, y, width - CLOSE, BAR)


def close_rect(window):
    x, y, width, _ = window
    return (x + width - CLOSE, y, CLOSE, BAR)


def centred(width, height):
    return [max((DESKTOP[2] - width) // 2, 0), max((DESKTOP[3] - height) // 2, 0), width, height]


def limited(rect):
    """Kept inside the desktop area; the far edge wins for a window too big."""
    x, y, width, height = rect
    x = max(x, 0)
    if x + width > DESKTOP[2]:
        x = DESKTOP[2] - width
    y = max(y, 0)
    if y + height > DESKTOP[3]:
        y = DESKTOP[3] - height
    return [x, y, width, height]


class Desktop:
    def __init__(self, apps, absolute):
        self.apps = apps            # how many the launcher offers
        self.absolute = absolute
        self.pointer = (400, 300)
        self.stack = []             # application indices, top first
        self.rects = {}             # application -> its window's place, once opened
        self.sizes = {}             # application -> its window's size, as first seen
        self.page = 0
        self.opened = 0             # windows opened (not raised)
        self.refused = 0            # opens refused: every window in use
        self.new = None             # an application opened for the first time, its size unseen

    # The pointer

    def reach(self, target):
        """Where the pointer lands when sent towards `target`, from where it is."""
        high_x, high_y = (799, 599) if self.absolute else (800, 600)
        return (min(max(target[0], 0), high_x), min(max(target[1], 0), high_y))

    def burst(self, steps):
        """Where a burst of steps sent at once leaves a relative pointer: QEMU adds them
        up (the PS/2 mouse and a USB mouse alike, until the guest reads them) and hands
        the sum over in steps of at most 127, each stopped at the screen's edges. (The
        same steps one at a time, each taken before the next, could stop elsewhere.)"""
        left_x, left_y = sum(s[0] for s in steps), sum(s[1] for s in steps)
        while left_x or left_y:
            step_x, step_y = max(-127, min(127, left_x)), max(-127, min(127, left_y))
            self.pointer = self.reach((self.pointer[0] + step_x, self.pointer[1] + step_y))
            left_x, left_y = left_x - step_x, left_y - step_y
        return self.pointer

    # What lies under a point

    def window_at(self, point):
        if inside(PANEL, point):
            return "panel"
        for app in self.stack:
            if inside(self.rects[app], point):
                return app
        return None

    def panel_widget(self, point):
        for slot in range(SLOTS):
            if inside(icon_rect(slot), point) and self.page * SLOTS + slot < self.apps:
                return ("icon", slot, icon_rect(slot))
        if inside(PREV_PAGE, point):
            return ("prev", None, PREV_PAGE)
        if inside(NEXT_PAGE, point):
            return ("next", None, NEXT_PAGE)
        return None

    def pages(self):
        return (self.apps + SLOTS - 1) // SLOTS

    # The gestures

    def gesture(self, points):
        """A press at points[0], moves through the rest, the release at the last."""
        start, end = points[0], points[-1]
        target = self.window_at(start)
        if target == "panel":
            widget = self.panel_widget(start)
            if widget and all(inside(widget[2], p) for p in points[1:]):
                self.press_panel(widget)
            return
        if target is None:
            return
        self.raise_window(target)
        rect = self.rects[target]
        if inside(title_rect(rect), start):
            moved = [rect[0] + end[0] - start[0], rect[1] + end[1] - start[1], rect[2], rect[3]]
            self.rects[target] = limited(moved)
        elif inside(close_rect(rect), start) and all(inside(close_rect(rect), p) for p in points[1:]):
            self.stack.remove(target)

    def press_panel(self, widget):
        kind, slot, _ = widget
        if kind == "prev":
            self.page = max(self.page - 1, 0)
        elif kind == "next":
            self.page = min(self.page + 1, self.pages() - 1)
        else:
            self.open(self.page * SLOTS + slot)

    def open(self, app):
        if app in self.stack:
            self.raise_window(app)
        elif len(self.stack) == MAX_WINDOWS:
            self.refused += 1
        else:
            self.stack.insert(0, app)
            self.opened += 1
            if app not in self.rects:
                self.new = app
                self.rects[app] = None  # centred once its size is seen

    def raise_window(self, app):
        self.stack.remove(app)
        self.stack.insert(0, app)

    def learn_size(self, app, width, height):
        """An application's first window: its size is its own; its place follows."""
        self.sizes[app] = (width, height)
        self.rects[app] = centred(width, height)
        self.new = None

    # Where to find things, for the actions

    def visible(self, app, point):
        """The point shows that application's window: no window above covers it."""
        for other in self.stack:
            if other == app:
                return inside(self.rects[app], point)
            if inside(self.rects[other], point):
                return False
        return False
