"""The bench's jobs on a thread pool, and a progress bar of the passes done."""

import concurrent.futures
import random
import sys
import threading
import time

from .commands import BenchError


class Progress:
    """A progress bar on stderr: passes done of all, elapsed time, estimated time left."""

    def __init__(self, total, label):
        self.total, self.label, self.done = total, label, 0
        self.started = time.monotonic()
        self.tty = sys.stderr.isatty()
        self.lock = threading.Lock()
        self.shown_tenth = -1
        self.show()

    def step(self):
        with self.lock:
            self.done += 1
            self.show()

    def show(self):
        elapsed = time.monotonic() - self.started
        eta = elapsed / self.done * (self.total - self.done) if self.done else None
        width = 30
        filled = width * self.done // max(1, self.total)
        line = "%s [%s%s] %d/%d passes, elapsed %s, ETA %s" % (
            self.label, "#" * filled, "." * (width - filled), self.done, self.total,
            clock(elapsed), clock(eta) if eta is not None else "?")
        if self.tty:
            sys.stderr.write("\r" + line + ("\n" if self.done == self.total else ""))
        else:
            tenth = 10 * self.done // max(1, self.total)
            if tenth == self.shown_tenth:
                return
            self.shown_tenth = tenth
            sys.stderr.write(line + "\n")
        sys.stderr.flush()


def clock(seconds):
    seconds = int(round(seconds))
    return "%d:%02d" % (seconds // 60, seconds % 60)


class Scheduler:
    """Jobs on a thread pool (each job runs its own processes; each tarvo pass has its own
    temporary exchange and run directory), a job's followers submitted once it is done.

    At most `jobs` run at once. Transmit passes start first (the receive passes wait for
    them); the other ready jobs start in a random order, so that quick and slow kinds stay
    mixed and the passes done per second, and so the ETA, stay even."""

    def __init__(self, jobs, progress):
        self.jobs = jobs
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
        self.progress = progress
        self.first, self.ready = [], []
        self.running = {}
        self.pick = random.Random(1)

    def submit(self, function, *args, then=None, first=False):
        """then(result) may submit further jobs; a job's error comes back as its result."""
        (self.first if first else self.ready).append((function, args, then))

    @staticmethod
    def _guarded(function, *args):
        try:
            return function(*args)
        except BenchError as error:
            return error

    def _start(self):
        while len(self.running) < self.jobs and (self.first or self.ready):
            queue = self.first or self.ready
            function, args, then = queue.pop(0 if queue is self.first
                                             else self.pick.randrange(len(queue)))
            self.running[self.pool.submit(self._guarded, function, *args)] = then

    def run(self):
        try:
            self._start()
            while self.running:
                done, _ = concurrent.futures.wait(
                    list(self.running), return_when=concurrent.futures.FIRST_COMPLETED)
                for future in done:
                    then = self.running.pop(future)
                    self.progress.step()
                    if then:
                        then(future.result())
                self._start()
        finally:
            self.pool.shutdown(wait=True, cancel_futures=True)
