"""Snake opened from the launcher and steered with the keyboard from a pinned clock: a
player pauses with P, turns with the cursor keys and lets the snake run a few steps at a
time towards the food until it has eaten twice, closes the window and opens it again
(the game waits, paused, until P), and then steers into a wall, which starts a new game
and keeps the best score. The board is read back from the screen and checked against a
model of the game fed by the system's generator seeded from the clock."""

from datetime import datetime

from harness.desktop import AMBER, BLACK, CYAN, GREY, Pointer, settled
from boardgames import PAUSED, open_game, seeds, started, status
from snake_play import COLS, DOWN, KEYS, LEFT, OPPOSITE, RIGHT, ROWS, UP, Game

SNAKE = (211, 185, 313, 206)  # centred in the desktop area {0, 0, 736, 576}
BASE = datetime(2027, 8, 9, 12, 34)


def board(screen):
    """'#' the snake, 'o' food, '.' empty, '?' else; read at each cell's middle."""
    x0, y0 = SNAKE[0] + 1, SNAKE[1] + 24
    colors = {BLACK: "#", AMBER: "o", GREY: "."}
    return ["".join(colors.get(screen.pixel(x0 + 13 * c + 6, y0 + 13 * r + 6), "?")
                    for c in range(COLS)) for r in range(ROWS)]


def score_text(game, paused=True):
    return f"Score: {game.score}  Best: {game.best}" + (PAUSED if paused else "")


class Player:
    """The games of every second the board so far agrees with, all steered alike."""

    def __init__(self, machine, games):
        self.machine, self.games = machine, games

    def catch_up(self, screen, most=12):
        """Advances each game by the steps that make it show what the screen shows, and
        drops the games that cannot."""
        kept = []
        for g in self.games:
            for k in range(most + 1):
                if k:
                    g.step()
                if g.view() == board(screen):
                    kept.append(g)
                    break
        assert kept, f"no game shows {board(screen)}"
        self.games = kept

    def turn(self, direction):
        self.machine.send_key(KEYS[direction])
        for g in self.games:
            g.turn(direction)

    def run(self, steps):
        """Resumes, waits until the snake has gone at least `steps` steps, and pauses."""
        ahead = [g.after(k).view() for g in self.games for k in range(steps, steps + 20)]
        before = board(self.machine.screen())
        self.machine.send_key("p")
        self.machine.wait_for_screen(lambda s: board(s) in ahead, f"{steps} steps", timeout=10)
        self.machine.send_key("p")
        screen = settled(self.machine, lambda s: status(s).endswith(PAUSED)
                         and board(s) in ahead, "paused again")
        assert board(screen) != before
        self.catch_up(screen, most=steps + 20)
        return screen


def test_snake_steered_to_food_and_into_a_wall(machines):
    machine = started(machines, BASE)
    pointer = Pointer(machine)
    open_game(machine, pointer, "app_snake", SNAKE, "Snake")
    machine.send_key("p")
    screen = settled(machine, lambda s: status(s) == "Score: 0  Best: 0" + PAUSED, "the pause")
    player = Player(machine, [Game(seed) for seed in seeds(BASE)])
    player.catch_up(screen, most=60)

    # Towards the food a few steps at a time, until it has eaten twice in one game.
    for _ in range(100):
        game = player.games[0]
        if game.score == 10:
            break
        direction, steps = game.plan()
        if direction != game.next:
            player.turn(direction)
        player.run(steps)
    game = player.games[0]
    assert game.score == 10, "the snake did not reach the food twice"
    settled(machine, lambda s: status(s) == score_text(game), "the score after two")

    # Running when the window closes: the game stops where it was, paused, until P.
    direction = max((UP, DOWN, LEFT, RIGHT), key=game.free_run)
    assert game.free_run(direction) >= 6, "no room to run before the window closes"
    player.turn(direction)
    pointer.move_to(SNAKE[0] + SNAKE[2] - 12, SNAKE[1] + 12)
    machine.send_key("p")
    machine.mouse_button("left")
    machine.wait_for_screen(lambda s: s.pixel(SNAKE[0] + 40, SNAKE[1] + 60) == CYAN, "closed")
    open_game(machine, pointer, "app_snake", SNAKE, "Snake")
    screen = settled(machine, lambda s: status(s) == score_text(game), "paused after closing",
                     quiet=1.0)
    player.catch_up(screen, most=40)

    # Into the nearest wall: a new game at once, and the best score keeps the ten.
    game = player.games[0]
    col, row = game.body[0]
    walls = {LEFT: col, RIGHT: COLS - 1 - col, UP: row, DOWN: ROWS - 1 - row}
    direction = min((d for d in walls if game.free_run(d) == walls[d] and d != OPPOSITE[game.prev]),
                    key=walls.get)
    player.turn(direction)
    machine.send_key("p")
    machine.wait_for_screen(lambda s: status(s) == "Score: 0  Best: 10", "the crash", timeout=10)
    machine.send_key("p")
    screen = settled(machine, lambda s: status(s) == "Score: 0  Best: 10" + PAUSED,
                     "paused in the new game")
    player.catch_up(screen, most=walls[direction] + 12)
    assert all(g.best == 10 and g.score == 0 for g in player.games)
