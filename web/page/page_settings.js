// The page's settings as its controls hold them: how pictures are made
// into BMPs, and the display's response, which is taken only when it is
// one the display model takes.
import { GREATEST_RESPONSE, LEAST_RESPONSE, isValidResponse } from './display_model.js';

// The controls whose change prepares every picture again.
export const SETTING_CONTROLS = ['placement', 'background', 'rotation', 'mirror', 'tones', 'eight-tone-dither', 'threshold',
  'dither', 'invert'];

const byId = (id) => document.getElementById(id);

// The preparation's settings of the moment, with the response taken last.
export function currentSettings(response) {
  const value = (id) => byId(id).value;
  return {
    placement: value('placement'), background: value('background'), rotation: Number(value('rotation')),
    mirror: byId('mirror').checked, tones: value('tones'), eightToneDither: value('eight-tone-dither'),
    threshold: Number(value('threshold')), dither: value('dither'), response, invert: byId('invert').checked,
  };
}

// The response typed in, `typed`, against the one taken last, `taken`:
// { response, problem }, the response to draw with and, for one refused
// (0.3 to 3, as velmorn-view --response takes it), the words that say so.
export function responseTyped(typed, taken) {
  const words = typed.trim();
  const response = words === '' ? NaN : Number(words);
  if (isValidResponse(response)) return { response, problem: null };
  return { response: taken, problem: `The display response needs a number from ${LEAST_RESPONSE} to ${GREATEST_RESPONSE}, ` +
    `not ${words || 'nothing'}; the display is drawn at ${taken}.` };
}

// Shows the controls of the tones chosen, and the threshold's value.
export function showSettingControls() {
  const onePlane = byId('tones').value === 'one';
  for (const control of document.querySelectorAll('.one-plane')) control.hidden = !onePlane;
  for (const control of document.querySelectorAll('.eight-tones')) control.hidden = onePlane;
  byId('threshold-value').textContent = byId('threshold').value;
}

// Watches the response control: each response typed in is taken, or
// refused beside it in words with the last one taken kept; `taken(response)`
// hears of each new one taken.
export function watchResponse(first, taken) {
  const control = byId('response');
  const problemShown = byId('response-problem');
  let last = first;
  const take = () => {
    const { response, problem } = responseTyped(control.value, last);
    problemShown.hidden = !problem;
    problemShown.textContent = problem || '';
    control.setAttribute('aria-invalid', String(Boolean(problem)));
    if (response === last) return;
    last = response;
    taken(response);
  };
  control.addEventListener('input', take);
  control.addEventListener('change', take);
}
