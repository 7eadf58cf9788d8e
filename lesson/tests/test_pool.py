"""The class server's queue and cache, in-process: a newer request of a
learner replaces their older one, identical jobs run once, a full line is
refused at once, a bucket meters one learner and not another, and the
cache lets the least recently used recording go first."""
import os
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from osoba_lesson.cache import Cache  # noqa: E402
from osoba_lesson.pool import SUPERSEDED, Buckets, Full, Pool  # noqa: E402


def slow(result, gate, ran):
    """A job that waits for `gate`, or ends as a cancelled recording does."""
    def work(cancel):
        ran.append(result)
        while not gate.is_set():
            if cancel.wait(0.01):
                return None
        return result
    return work


class Queue(unittest.TestCase):
    def setUp(self):
        self.pool = Pool(workers=1, line_size=1)
        self.addCleanup(self.pool.close)
        self.gate = threading.Event()
        self.ran = []
        self.answers = {}

    def ask(self, learner, key, name):
        thread = threading.Thread(target=lambda: self.answers.__setitem__(name, self.pool.ask(learner, key, slow(name, self.gate, self.ran))))
        thread.start()
        time.sleep(0.1)
        return thread

    def test_a_newer_request_replaces_the_older_and_identical_ones_run_once(self):
        threads = [
            self.ask('ala', 'k1', 'first'),  # running
            self.ask('ala', 'k2', 'second'),  # ends the first, which nobody else waits for
            self.ask('ola', 'k2', 'joined'),  # the same job as the second
        ]
        self.gate.set()
        for thread in threads:
            thread.join(5)
        self.assertEqual(self.answers, {'first': SUPERSEDED, 'second': 'second', 'joined': 'second'})
        self.assertEqual(self.ran, ['first', 'second'])

    def test_a_core_is_spared_only_while_a_worker_is_idle_with_nothing_in_the_line(self):
        self.assertTrue(self.pool.spare())
        thread = self.ask('ala', 'k1', 'running')
        self.assertFalse(self.pool.spare())
        self.gate.set()
        thread.join(5)
        self.assertTrue(self.pool.spare())

    def test_a_full_line_is_refused_at_once_with_a_time_to_come_back(self):
        threads = [self.ask('ala', 'k1', 'running'), self.ask('ola', 'k2', 'waiting')]
        with self.assertRaises(Full) as refused:
            self.pool.ask('ela', 'k3', slow('refused', self.gate, self.ran))
        self.assertEqual(refused.exception.ahead, 1)
        self.assertGreaterEqual(refused.exception.retry_after, 1)
        self.gate.set()
        for thread in threads:
            thread.join(5)
        self.assertEqual(self.answers, {'running': 'running', 'waiting': 'waiting'})

    def test_a_bucket_meters_one_learner_and_not_another(self):
        buckets = Buckets(burst=2, seconds=60)
        self.assertEqual([buckets.take('ala') for _ in range(3)][:2], [0, 0])
        self.assertGreater(buckets.take('ala'), 0)
        self.assertEqual(buckets.take('ola'), 0)
        buckets.give_back('ala')
        self.assertEqual(buckets.take('ala'), 0)


class Recordings(unittest.TestCase):
    def test_the_least_recently_used_recording_goes_first(self):
        with tempfile.TemporaryDirectory() as folder:
            cache = Cache(folder)
            cache.put('a', {'n': 'a'})
            size = cache.path('a').stat().st_size
            cache.most_bytes = int(3.5 * size)
            for key in 'bc':
                cache.put(key, {'n': key})
            for age, key in enumerate('abc'):
                os.utime(cache.path(key), (1000 + age, 1000 + age))
            self.assertEqual(cache.get('a'), {'n': 'a'})  # read: now the newest
            cache.put('d', {'n': 'd'})
            self.assertEqual([key for key in 'abcd' if cache.get(key) is not None], ['a', 'c', 'd'])
            self.assertIsNone(cache.get('missing'))


if __name__ == '__main__':
    unittest.main()
