"""Snake as the game plays it, for a test that plays through the keyboard: the steps,
the turns the last step allows, food drawn with the system's generator, growth, the
crash that starts a new game, and the choice of a player who heads for the food."""

import copy

from generator import Xorshift

COLS, ROWS = 24, 14
UP, DOWN, LEFT, RIGHT = range(4)
MOVES = {UP: (0, -1), DOWN: (0, 1), LEFT: (-1, 0), RIGHT: (1, 0)}
OPPOSITE = {UP: DOWN, DOWN: UP, LEFT: RIGHT, RIGHT: LEFT}
KEYS = {UP: "up", DOWN: "down", LEFT: "left", RIGHT: "right"}
SNAKE, FOOD = "#", "o"


def on_board(cell):
    return 0 <= cell[0] < COLS and 0 <= cell[1] < ROWS


class Game:
    """One generator and the games it feeds, one after the other."""

    def __init__(self, seed):
        self.rand, self.score, self.best = Xorshift(seed), 0, 0
        self.restart()

    def restart(self):
        self.best = max(self.best, self.score)
        self.score = 0
        self.body = [(12, 7)]  # head first; the first position is never drawn
        self.grow, self.prev, self.next = 7, RIGHT, RIGHT
        self.cells = {}
        self.place_food()

    def place_food(self):
        for _ in range(4096):
            cell = (self.rand.next() % COLS, self.rand.next() % ROWS)
            if cell not in self.cells:
                self.cells[cell] = FOOD
                return
        free = [(c, r) for c in range(COLS) for r in range(ROWS) if (c, r) not in self.cells]
        if free:
            self.cells[free[0]] = FOOD

    def turn(self, direction):
        if self.prev != OPPOSITE[direction]:
            self.next = direction

    def step(self):
        dc, dr = MOVES[self.next]
        head = (self.body[0][0] + dc, self.body[0][1] + dr)
        if not on_board(head):
            return self.restart()
        ate = self.cells.get(head) == FOOD
        if ate:
            self.grow += 2
            self.score += 5
        elif head in self.cells:
            return self.restart()
        if self.grow > 0 and len(self.body) < COLS * ROWS:
            self.grow -= 1
        else:
            tail = self.body.pop()
            if self.cells.get(tail) == SNAKE and tail not in self.body:
                del self.cells[tail]
        self.body.insert(0, head)
        self.cells[head] = SNAKE
        if ate:
            self.place_food()
        self.prev = self.next

    def after(self, steps):
        other = copy.deepcopy(self)
        for _ in range(steps):
            other.step()
        return other

    def view(self):
        return ["".join(self.cells.get((c, r), ".") for c in range(COLS)) for r in range(ROWS)]

    def food(self):
        return next(cell for cell, v in self.cells.items() if v == FOOD)

    def free_run(self, direction):
        """How many cells the head can go straight on in that direction."""
        dc, dr = MOVES[direction]
        cell, n = self.body[0], 0
        while True:
            cell = (cell[0] + dc, cell[1] + dr)
            if not on_board(cell) or self.cells.get(cell) == SNAKE:
                return n
            n += 1

    def food_ahead(self, direction):
        """How many steps straight on in that direction reach the food, or None."""
        (hc, hr), (fc, fr) = self.body[0], self.food()
        dc, dr = MOVES[direction]
        k = (fc - hc) if dc else (fr - hr)
        k *= dc or dr
        in_line = (fr == hr) if dc else (fc == hc)
        return k if in_line and 0 < k <= self.free_run(direction) else None

    def plan(self):
        """The player's next (direction, steps): straight on to the food when it lies
        ahead, else as far as the food's row or column, with room to spare if it can,
        else along the longest free way."""
        (hc, hr), (fc, fr) = self.body[0], self.food()
        options = []
        for d in (UP, DOWN, LEFT, RIGHT):
            run = self.free_run(d)
            if d == OPPOSITE[self.prev] or run == 0:
                continue
            ahead = self.food_ahead(d)
            if ahead is not None:
                options.append((0, d, ahead))
                continue
            dc, dr = MOVES[d]
            steps = (fc - hc) * dc if dc else (fr - hr) * dr
            if 0 < steps <= run:
                options.append((1 if steps < run else 2, d, steps))
        if options:
            return min(options)[1:]
        allowed = [d for d in (UP, DOWN, LEFT, RIGHT) if d != OPPOSITE[self.prev]]
        d = max(allowed, key=self.free_run)
        return d, max(1, min(self.free_run(d) - 1, 4))
