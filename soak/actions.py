"""The soak's input, drawn from a seeded generator with an eye on the model: the
launcher's icons on both its pages (every application, and more windows than the system
takes), windows raised, dragged by their title bars (into the corners and beyond the
screen's edges too) and closed, clicks and drags anywhere, right clicks, moves, and keys
to the top window. Each action is plain data, so that a run can be kept and replayed:

    {"click": [x, y], "button": "left" | "right"}
    {"drag": [[x, y], ...]}     the primary button held from the first point to the last
    {"move": [x, y]}            towards a point, which may lie beyond the screen
    {"keys": ["ctrl", "a"]}     pressed in order, released in reverse
    {"burst": [[dx, dy], ...]}  steps sent at once, with no button held; on an absolute
                                path, the places [[x, y], ...] instead
"""

import random

from soak import model

# QEMU's key names: letters, digits, the keys games and the calculator use, and the
# modifiers; Ctrl+Alt+Delete would reset the machine and is never sent.
KEYS = ([chr(c) for c in range(ord("a"), ord("z") + 1)] + [str(d) for d in range(10)]
        + ["left", "right", "up", "down", "spc", "ret", "esc", "tab", "backspace", "minus",
           "equal", "comma", "dot", "slash", "kp_add", "kp_subtract", "kp_multiply", "kp_divide",
           "kp_enter", "delete", "home", "end", "pgup", "pgdn", "f1", "f2", "f5", "f12"])
MODIFIERS = ["shift", "ctrl", "alt"]


def resets(keys):
    return "ctrl" in keys and "alt" in keys and ("delete" in keys or "kp_decimal" in keys)


class Generator:
    def __init__(self, seed, desktop):
        self.random = random.Random(seed)
        self.desktop = desktop

    def next(self):
        """The next action, or several when one needs another first (a launcher page)."""
        r = self.random
        kinds = [(self.open_app, 30), (self.close_window, 14), (self.raise_window, 8),
                 (self.drag_window, 14), (self.click_anywhere, 8), (self.right_click, 4),
                 (self.drag_anywhere, 5), (self.move, 4), (self.burst, 3), (self.keys, 11)]
        action = r.choices([k for k, _ in kinds], [w for _, w in kinds])[0]()
        return action or self.open_app()

    def point_in(self, rect, inset=0):
        x, y, width, height = rect
        return [self.random.randrange(x + inset, x + width - inset),
                self.random.randrange(y + inset, y + height - inset)]

    def visible_point(self, app, rect):
        """A point of the rectangle (a part of app's window) that shows, if one is found."""
        for _ in range(40):
            point = self.point_in(rect)
            if self.desktop.visible(app, point):
                return point
        return None

    # The kinds of action

    def open_app(self):
        d, r = self.desktop, self.random
        app = r.randrange(d.apps)
        page = app // model.SLOTS
        if page != d.page:
            arrow = model.NEXT_PAGE if page > d.page else model.PREV_PAGE
            return [{"click": self.point_in(arrow, 1), "button": "left"}]  # the icon next time
        icon = model.icon_rect(app % model.SLOTS)
        if r.random() < 0.15:  # pressed, wiggled and let go, maybe after leaving it
            return [{"drag": [self.point_in(icon, 1), self.point_in(icon, 1),
                              self.point_in(icon if r.random() < 0.5 else model.SCREEN)]}]
        return [{"click": self.point_in(icon, 1), "button": "left"}]

    def some_window(self):
        stack = self.desktop.stack
        return self.random.choice(stack) if stack and self.desktop.new is None else None

    def close_window(self):
        app = self.some_window()
        if app is None:
            return None
        point = self.visible_point(app, model.close_rect(self.desktop.rects[app]))
        return [{"click": point, "button": "left"}] if point else None

    def raise_window(self):
        app = self.some_window()
        if app is None:
            return None
        point = self.visible_point(app, self.desktop.rects[app])
        return [{"click": point, "button": "left"}] if point else None

    def drag_window(self):
        app = self.some_window()
        if app is None:
            return None
        start = self.visible_point(app, model.title_rect(self.desktop.rects[app]))
        if not start:
            return None
        r = self.random
        # Somewhere on the screen, or well beyond an edge or a corner.
        end = [r.randrange(-200, 1000), r.randrange(-200, 800)] if r.random() < 0.3 \
            else self.point_in(model.SCREEN)
        steps = r.randrange(1, 6)
        path = [start] + [[start[0] + (end[0] - start[0]) * k // steps + r.randrange(-20, 21),
                           start[1] + (end[1] - start[1]) * k // steps + r.randrange(-20, 21)]
                          for k in range(1, steps)] + [end]
        return [{"drag": path}]

    def click_anywhere(self):
        return [{"click": self.point_in(model.SCREEN), "button": "left"}]

    def right_click(self):
        return [{"click": self.point_in(model.SCREEN), "button": "right"}]

    def drag_anywhere(self):
        r = self.random
        return [{"drag": [self.point_in(model.SCREEN) for _ in range(r.randrange(2, 6))]}]

    def move(self):
        r = self.random
        return [{"move": [r.randrange(-300, 1100), r.randrange(-300, 900)]}]

    def burst(self):
        r = self.random
        count = r.randrange(2, 6)
        if self.desktop.absolute:
            return [{"burst": [[r.randrange(-100, 900), r.randrange(-100, 700)] for _ in range(count)]}]
        # At most four of QEMU's steps in all, which the PS/2 mouse's queue holds.
        steps = [[r.randrange(-150, 151), r.randrange(-150, 151)] for _ in range(count)]
        for axis in (0, 1):
            total = sum(s[axis] for s in steps)
            if abs(total) > 4 * 127:
                steps[-1][axis] -= total - max(-4 * 127, min(4 * 127, total))
        return [{"burst": steps}]

    def keys(self):
        r = self.random
        while True:
            keys = r.sample(MODIFIERS, r.choice([0, 0, 0, 1, 1, 2])) + [r.choice(KEYS)]
            if not resets(keys):
                return [{"keys": keys}]
