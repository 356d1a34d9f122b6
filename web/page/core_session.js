// The converter's WebAssembly module, as the page holds it: loaded once,
// on first need, and loaded afresh after a run traps, since a trap leaves
// the module's memory in no known state. `current()` is the module
// loaded last, for the drawing that needs it at once, or null before the
// first has loaded.
import { loadCore } from './core_runs.js';

export function coreSession(createModule, cannotLoad) {
  let loading = null;
  let loaded = null;
  function ready() {
    if (!loading) {
      loading = loadCore(createModule).then((core) => {
        loaded = core;
        return core;
      }, (error) => {
        loading = null;
        cannotLoad(error);
        throw error;
      });
    }
    return loading;
  }
  // Runs `work(core)`; the next run after a trap gets a new module.
  async function run(work) {
    const core = await ready();
    try {
      return await work(core);
    } catch (error) {
      if (error instanceof WebAssembly.RuntimeError) {
        loading = null;
        ready().catch(() => {});
      }
      throw error;
    }
  }
  return { ready, run, current: () => loaded };
}
