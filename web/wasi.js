// A WASI host for one run of a command module in a page: exactly the system
// calls that osoba's module imports. There are no files, no input and no
// environment; what the program writes on standard output and standard
// error is gathered as bytes.

// WASI's error numbers, which wasi-libc hands on as errno.
export const Errno = Object.freeze({ SUCCESS: 0, BADF: 8, NOSPC: 51, PIPE: 64, SPIPE: 70 });

const STDIN = 0;
const STDOUT = 1;
const STDERR = 2;
const FILETYPE_UNKNOWN = 0; // a stream that is neither a terminal nor a file
const RIGHT_FD_READ = 0x2n;
const RIGHT_FD_WRITE = 0x40n;

class Exit {
  constructor(status) {
    this.status = status;
  }
}

function concat(chunks) {
  const bytes = new Uint8Array(chunks.reduce((total, chunk) => total + chunk.length, 0));
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.length;
  }
  return bytes;
}

/**
 * Runs the module from its start to its end.
 * @param {WebAssembly.Module} module
 * @param {object} [options]
 * @param {(fd: number, bytes: Uint8Array) => number} [options.write] takes
 *   what the program writes on fd 1 or 2 and answers with a WASI error
 *   number; by default the bytes are gathered and every write succeeds.
 * @returns {Promise<{status: number, stdout: Uint8Array, stderr: Uint8Array}>}
 */
export async function runCommand(module, { write } = {}) {
  const gathered = { [STDOUT]: [], [STDERR]: [] };
  const deliver =
    write ??
    ((fd, bytes) => {
      gathered[fd].push(bytes.slice());
      return Errno.SUCCESS;
    });
  const open = new Set([STDIN, STDOUT, STDERR]);
  let memory;
  // The memory may grow during the run, which replaces its buffer.
  const view = () => new DataView(memory.buffer);

  const wasi = {
    fd_write(fd, iovs, iovsLength, writtenOut) {
      if (!open.has(fd) || fd === STDIN) return Errno.BADF;
      let written = 0;
      for (let i = 0; i < iovsLength; i++) {
        const base = view().getUint32(iovs + 8 * i, true);
        const length = view().getUint32(iovs + 8 * i + 4, true);
        if (length === 0) continue;
        const error = deliver(fd, new Uint8Array(memory.buffer, base, length));
        if (error !== Errno.SUCCESS) {
          // As write(2): an error only when nothing was written.
          if (written === 0) return error;
          break;
        }
        written += length;
      }
      view().setUint32(writtenOut, written, true);
      return Errno.SUCCESS;
    },
    fd_read(fd, iovs, iovsLength, readOut) {
      if (!open.has(fd) || fd !== STDIN) return Errno.BADF;
      view().setUint32(readOut, 0, true); // the end of the input, at once
      return Errno.SUCCESS;
    },
    fd_seek(fd) {
      return open.has(fd) ? Errno.SPIPE : Errno.BADF;
    },
    fd_close(fd) {
      return open.delete(fd) ? Errno.SUCCESS : Errno.BADF;
    },
    fd_fdstat_get(fd, statOut) {
      if (!open.has(fd)) return Errno.BADF;
      const stat = view();
      stat.setUint8(statOut, FILETYPE_UNKNOWN);
      stat.setUint16(statOut + 2, 0, true);
      stat.setBigUint64(statOut + 8, fd === STDIN ? RIGHT_FD_READ : RIGHT_FD_WRITE, true);
      stat.setBigUint64(statOut + 16, 0n, true);
      return Errno.SUCCESS;
    },
    environ_sizes_get(countOut, sizeOut) {
      view().setUint32(countOut, 0, true);
      view().setUint32(sizeOut, 0, true);
      return Errno.SUCCESS;
    },
    environ_get() {
      return Errno.SUCCESS;
    },
    proc_exit(status) {
      throw new Exit(status);
    },
  };

  const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi });
  memory = instance.exports.memory;
  let status = 0; // _start returns only when main has returned 0
  try {
    instance.exports._start();
  } catch (error) {
    if (!(error instanceof Exit)) throw error;
    status = error.status;
  }
  return { status, stdout: concat(gathered[STDOUT]), stderr: concat(gathered[STDERR]) };
}
