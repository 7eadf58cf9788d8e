"""osoba-lesson: records any small C++ file with GDB into the page that osoba steps through."""
__version__ = "1.0.0"
