"""The stops that the command counts as the recorder writes them: each event
read once, a line not yet whole left for the next look."""
import json
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from osoba_lesson.record import StopCounter  # noqa: E402


class Progress(unittest.TestCase):
    def test_stops_are_counted_from_whole_lines_as_they_come(self):
        with tempfile.TemporaryDirectory() as work:
            events = Path(work, 'events')
            counter = StopCounter(str(events))
            self.assertEqual(counter.read(), 0)  # before the recorder has written anything
            stop = json.dumps({'type': 'stop', 'written': 'wypisano "type": "stop"'}).encode() + b'\n'
            other = json.dumps({'type': 'object', 'class': 'Osoba'}).encode() + b'\n'
            with open(events, 'wb') as out:
                for piece, counted in [(stop + other, 1), (stop[:10], 1), (stop[10:], 2), (other + stop, 3), (b'', 3)]:
                    out.write(piece)
                    out.flush()
                    self.assertEqual(counter.read(), counted)


if __name__ == '__main__':
    unittest.main()
