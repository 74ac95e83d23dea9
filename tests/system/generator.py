"""The system's random-number generator and the seed it takes from the clock at start-up,
so that a test that pins QEMU's clock knows what a game deals."""


class Xorshift:
    """The system's generator: 32-bit xorshift with shifts 13, 17 and 5."""

    def __init__(self, seed):
        self.state = seed or 1

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x


def clock_seeds(base):
    """The seeds the system takes from its clock in each second of base's minute."""
    return [second << 24 | base.minute << 16 | base.hour << 8 | base.day for second in range(60)]
