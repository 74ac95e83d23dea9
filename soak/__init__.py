"""The soak: the real image under seeded random input (soak/README.md)."""
