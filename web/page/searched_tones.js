// The halftone search of a prepared picture, run in the page's Workers
// (worker_pool.js), never on the page's own thread: it takes tenths of a
// second a picture. The page shows the error diffusion the search starts
// from at once (`searchStart`), then the searched result in its place.
import { DEFAULT_SETTINGS, toneBitmap } from './picture_preparation.js';
import { SEARCH_START } from './picture_tones.js';
import { pagePool } from './worker_pool.js';

// The name of the dither setting of the tones `settings` ask for.
const ditherSetting = (settings) => ((settings.tones || DEFAULT_SETTINGS.tones) === 'one' ? 'dither' : 'eightToneDither');

// Whether `settings` ask for a searched halftone.
export function searches(settings) {
  return settings[ditherSetting(settings)] === 'search';
}

// The settings of the error diffusion a search with `settings` starts
// from: the result to show until the search ends.
export function searchStart(settings) {
  return searches(settings) ? { ...settings, [ditherSetting(settings)]: SEARCH_START } : settings;
}

// The job, by name, for worker_jobs.js: the prepare step's tones of a
// placed picture, { width, height, rgb }, under `settings`.
export const searchJobs = {
  'search-tones': ({ placed, settings }) => {
    const { width, height, rgb, bmp, planes, planeCount } = toneBitmap(placed, settings);
    return { width, height, rgb, bmp, planes: Uint8Array.from(planes), planeCount };
  },
};

// The searched tones of `placed` under `settings`, from a Worker: a
// promise of what toneBitmap gives, which `signal` may give up. The
// placed picture is copied, so the caller keeps its own.
export function searchTones(placed, settings, { signal = null } = {}) {
  const rgb = placed.rgb.slice();
  return pagePool().run('search-tones', { placed: { width: placed.width, height: placed.height, rgb }, settings },
    { transfer: [rgb.buffer], signal });
}
