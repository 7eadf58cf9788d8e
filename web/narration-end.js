// What the narration says where the run ends at a stop: the signal that
// killed it and what raised it, the limit that ended it, or the recording cut.
import { claimsOf } from './trace.js';

/** A run that ends at this stop: killed by a signal (a limit of the served page's runs among them, which says itself), or cut short. */
export function endedBy(stop, values, keys) {
  const limit = stop.end?.limit;
  if (stop.end?.signal) {
    values.signal = stop.end.signal;
    values.lost = stop.written.length - stop.delivered;
    const told = keys.filter((key) => key !== 'line');
    const raised = stop.end.raisedBy;
    if (raised && claimsOf(stop, 'signal-raised-by').length) {
      told.push(`raised-${raised.by}${raised.address ? `-${raised.address}` : ''}`);
      if (raised.message) {
        values.message = raised.message;
        told.push('raisedSaid');
      }
    } else if (limit?.name !== 'cpu' && limit?.name !== 'files') {
      told.push(`signal-${['SIGSEGV', 'SIGABRT', 'SIGFPE'].includes(stop.end.signal) ? stop.end.signal : 'other'}`);
    }
    if (limit) {
      Object.assign(values, { seconds: limit.seconds, mebibytes: limit.bytes / 2 ** 20 });
      told.push(`limit-${limit.name}`);
    }
    if (values.lost > 0) told.push('lost');
    return told;
  }
  if (stop.end?.cut) {
    Object.assign(values, stop.end);
    return [...keys.filter((key) => key !== 'line'), CUT_SAID[stop.end.cut]];
  }
  return keys;
}

const CUT_SAID = { stops: 'cutStops', time: 'cutTime', processes: 'cutProcesses', threads: 'cutThreads' };
