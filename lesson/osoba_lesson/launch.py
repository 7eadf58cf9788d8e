# GDB's exec-wrapper for a recorded run: it starts the program under the
# run's limits, where it has them, and with argv[0] the name that a learner
# runs it by (./prosty), not the path of its build. One exec, as GDB expects
# of a wrapper:
#   python3 launch.py ARGV0 [RLIMIT_NAME=SOFT:HARD]... -- PROGRAM [ARGUMENT]...
import os
import resource
import sys


def main(arguments):
    split = arguments.index('--')
    for limit in arguments[1:split]:
        name, values = limit.split('=')
        soft, hard = (int(value) for value in values.split(':'))
        resource.setrlimit(getattr(resource, name), (soft, hard))
    program, *rest = arguments[split + 1:]
    os.execv(program, [arguments[0], *rest])


if __name__ == '__main__':
    main(sys.argv[1:])
