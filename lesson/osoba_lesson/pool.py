# The class server's queue: a pool of workers that record, and a bounded
# line of what waits for one. It is fair to a class that all press Record at
# once: a learner has at most one recording pending (a newer one replaces
# it), identical recordings asked for at once are recorded once, a full line
# answers "try again in N s" at once rather than letting requests pile up,
# and each learner's requests are metered by a token bucket of their own.
import collections
import math
import threading
import time

AVERAGE_WEIGHT = 0.2  # of the newest run in the running average of a run's time


class Full(Exception):
    """The line is full: `ahead` wait already; `retry_after` seconds is when one may try again."""

    def __init__(self, ahead, retry_after):
        super().__init__(f'{ahead} ahead')
        self.ahead = ahead
        self.retry_after = retry_after


SUPERSEDED = {'superseded': True}


class Ticket:
    """One request's wait for a job's result."""

    def __init__(self, learner, job):
        self.learner = learner
        self.job = job
        self.result = None
        self.done = threading.Event()

    def answer(self, result):
        self.result = result
        self.done.set()


class Job:
    def __init__(self, key, work):
        self.key = key
        self.work = work  # work(cancel) -> result, or None where cancelled
        self.tickets = set()
        self.cancel = threading.Event()
        self.started = False


class Pool:
    def __init__(self, workers, line_size, average_seconds=3.0):
        self.workers = workers
        self.line_size = line_size
        self.average = average_seconds
        self.lock = threading.Condition()
        self.line = collections.deque()
        self.jobs = {}  # key: the job queued or running for it
        self.pending = {}  # learner: their ticket
        self.running = 0
        self.closed = False
        self.threads = [threading.Thread(target=self.serve, daemon=True) for _ in range(workers)]
        for thread in self.threads:
            thread.start()

    def ask(self, learner, key, work):
        """The result of `work` for `learner`: a job's result, SUPERSEDED where a
        newer request of theirs came first; Full where the line is."""
        with self.lock:
            self.withdraw(learner)
            job = self.jobs.get(key)
            if job is None:
                if len(self.line) >= self.line_size:
                    raise Full(len(self.line), self.retry_after())
                job = self.jobs[key] = Job(key, work)
                self.line.append(job)
                self.lock.notify()
            ticket = Ticket(learner, job)
            job.tickets.add(ticket)
            self.pending[learner] = ticket
        ticket.done.wait()
        with self.lock:
            if self.pending.get(learner) is ticket:
                del self.pending[learner]
        return ticket.result

    def withdraw(self, learner):
        """A learner's older request gives way: its job goes, or is ended, if nobody else waits for it."""
        older = self.pending.pop(learner, None)
        if older is None:
            return
        job = older.job
        job.tickets.discard(older)
        older.answer(SUPERSEDED)
        if job.tickets or self.jobs.get(job.key) is not job:
            return
        del self.jobs[job.key]
        if job.started:
            job.cancel.set()
        else:
            self.line.remove(job)

    def retry_after(self):
        return max(1, min(60, math.ceil(self.average * (len(self.line) / self.workers + 1))))

    def spare(self):
        """Whether a worker is idle, with nothing in the line for it: a core to spare."""
        with self.lock:
            return self.running < self.workers and not self.line

    def ahead(self):
        with self.lock:
            return len(self.line)

    def serve(self):
        while True:
            with self.lock:
                while not self.line and not self.closed:
                    self.lock.wait()
                if self.closed:
                    return
                job = self.line.popleft()
                job.started = True
                self.running += 1
            started = time.monotonic()
            try:
                result = job.work(job.cancel)
            except Exception as error:  # noqa: BLE001 - a learner gets the reason; the worker goes on
                result = {'failed': {'said': f'the recording failed: {error}'}}
            with self.lock:
                self.running -= 1
                if result is not None:
                    self.average += AVERAGE_WEIGHT * (time.monotonic() - started - self.average)
                if self.jobs.get(job.key) is job:
                    del self.jobs[job.key]
                for ticket in job.tickets:
                    ticket.answer(SUPERSEDED if result is None else result)

    def close(self):
        """Ends the running jobs and answers every waiting request as superseded."""
        with self.lock:
            self.closed = True
            for job in list(self.jobs.values()):
                job.cancel.set()
                for ticket in job.tickets:
                    ticket.answer(SUPERSEDED)
            self.line.clear()
            self.jobs.clear()
            self.lock.notify_all()
        # A running job's GDB ends with its cancel event.
        for thread in self.threads:
            thread.join(timeout=10)


class Buckets:
    """A token bucket per learner: `burst` requests at once, then one every
    `seconds` seconds. Keyed by the learner's cookie: a whole school behind
    one address is many learners."""

    def __init__(self, burst=10, seconds=2.0, most=100_000):
        self.burst = burst
        self.seconds = seconds
        self.most = most
        self.lock = threading.Lock()
        self.buckets = {}  # learner: (tokens, when)

    def take(self, learner):
        """0 where the learner may go on, else the seconds until they may."""
        now = time.monotonic()
        with self.lock:
            tokens, when = self.buckets.get(learner, (self.burst, now))
            tokens = min(self.burst, tokens + (now - when) / self.seconds)
            if tokens < 1:
                self.buckets[learner] = (tokens, now)
                return math.ceil((1 - tokens) * self.seconds)
            if len(self.buckets) >= self.most:
                self.forget_full(now)
            self.buckets[learner] = (tokens - 1, now)
            return 0

    def give_back(self, learner):
        """A request that did no work (the line was full) costs nothing."""
        with self.lock:
            tokens, when = self.buckets.get(learner, (self.burst, time.monotonic()))
            self.buckets[learner] = (min(self.burst, tokens + 1), when)

    def forget_full(self, now):
        """A full bucket is what a learner never seen has: it need not be kept."""
        self.buckets = {learner: (tokens, when) for learner, (tokens, when) in self.buckets.items()
                        if tokens + (now - when) / self.seconds < self.burst}
