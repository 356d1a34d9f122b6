// The core's one current job. The module calls back into the page (to
// read, to write text, to give an answer) through its host object, which
// passes each call on to the job of the call under way. A call sets the
// job, and clears it however it ends, so that a late callback finds no
// job rather than another call's.
export function withJob(core, job, call) {
  core.host.job = job;
  try {
    return call();
  } finally {
    core.host.job = null;
  }
}
