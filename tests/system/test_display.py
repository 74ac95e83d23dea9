"""What the machine shows: the desktop colour and a pointer that follows the mouse."""

CYAN = (0, 168, 168)  # palette index 3
BLACK, WHITE = (0, 0, 0), (255, 255, 255)
POINTER = (11, 15)


def pointer_at(screen, x, y):
    """True if the pointer's outline and fill, and nothing else, are at (x, y)."""
    return screen.pixel(x, y) == BLACK and screen.colors(x, y, *POINTER) == {BLACK, WHITE, CYAN}


def test_desktop_with_the_pointer_in_the_middle(booted):
    # The whole first picture: a screenshot may catch the display mid-copy.
    screen = booted.wait_for_screen(
        lambda s: pointer_at(s, 400, 300) and s.colors(0, 0, 736, 300) == {CYAN},
        "the desktop with the pointer at 400,300")
    assert screen.colors(0, 320, 736, 256) == {CYAN}
    assert screen.pixel(735, 575) == CYAN and screen.pixel(736, 575) != CYAN


def test_pointer_follows_the_mouse(booted):
    booted.wait_for_screen(lambda s: pointer_at(s, 400, 300), "the pointer at 400,300")
    booted.mouse_move(100, 50)  # to the right and down
    screen = booted.wait_for_screen(lambda s: pointer_at(s, 500, 350), "the pointer at 500,350")
    # Where it was, the desktop is back.
    assert screen.colors(400, 300, *POINTER) == {CYAN}
