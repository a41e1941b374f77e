// The one place that knows how the page talks to the launcher's shell (docs/bridge.md).
//
// Calls: window.webkit.messageHandlers.kivo.postMessage(JSON text of {cmd, args})
// returns a Promise of the reply's JSON text, or rejects with an Error whose message is
// the error as JSON text (as a rule a JSON string).
// Events: the shell dispatches a "kivo:event" CustomEvent on window whose detail is
// {event, payload}, for an event name only after the page has asked for it with the
// shell operation "plugin:event|listen".

const HANDLER_NAME = 'kivo';
const EVENT_TYPE = 'kivo:event';

export const NO_BRIDGE_TEXT = 'нет связи с лаунчером';

function pageWindow() {
  return typeof window === 'undefined' ? undefined : window;
}

function channel() {
  return pageWindow()?.webkit?.messageHandlers?.[HANDLER_NAME] ?? null;
}

export function hasBridge() {
  return channel() !== null;
}

// The text a failed call carries: the JSON string the native side rejected with,
// decoded; any other message as it stands.
export function errorText(error) {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);
  try {
    const value = JSON.parse(message);
    if (typeof value === 'string') return value;
  } catch {
    // not JSON: the shell's own text
  }
  return message;
}

// One call of a native command or shell operation. Resolves with the parsed reply
// (null for an empty reply); rejects with an Error whose message is the error text.
export async function call(cmd, args = {}) {
  const target = channel();
  if (!target) throw new Error(NO_BRIDGE_TEXT);
  let reply;
  try {
    reply = await target.postMessage(JSON.stringify({ cmd, args: args ?? {} }));
  } catch (error) {
    throw new Error(errorText(error));
  }
  if (reply === undefined || reply === null || reply === '') return null;
  if (typeof reply !== 'string') return reply;
  try {
    return JSON.parse(reply);
  } catch {
    throw new Error(`${cmd}: invalid reply`);
  }
}

const eventHandlers = new Map();
let dispatcherWindow = null;

function dispatch(domEvent) {
  const detail = domEvent.detail;
  if (!detail || typeof detail.event !== 'string') return;
  const handlers = eventHandlers.get(detail.event);
  if (!handlers) return;
  for (const handler of [...handlers]) {
    try {
      handler(detail.payload);
    } catch (error) {
      console.error(`handler of "${detail.event}" failed`, error);
    }
  }
}

function ensureDispatcher() {
  const w = pageWindow();
  if (!w || dispatcherWindow === w) return;
  w.addEventListener(EVENT_TYPE, dispatch);
  dispatcherWindow = w;
}

// Subscribes to a native event; resolves once the shell has accepted the subscription.
// The handler gets each event's payload (a parsed JSON value), in the order sent.
export async function listen(event, handler) {
  ensureDispatcher();
  let handlers = eventHandlers.get(event);
  if (!handlers) eventHandlers.set(event, (handlers = new Set()));
  handlers.add(handler);
  try {
    await call('plugin:event|listen', { event });
  } catch (error) {
    handlers.delete(handler);
    throw error;
  }
}

// Operations on the page's own window. None of them fails: without a shell, or when the
// shell refuses, they do nothing (and the window counts as not maximised).
async function windowOperation(operation) {
  if (!hasBridge()) return null;
  try {
    return await call(`plugin:window|${operation}`);
  } catch {
    return null;
  }
}

export const windowControls = {
  async isMaximised() {
    return (await windowOperation('is_maximized')) === true;
  },
  async minimise() {
    await windowOperation('minimize');
  },
  async toggleMaximised() {
    await windowOperation('toggle_maximize');
  },
  async close() {
    await windowOperation('close');
  },
  async startDragging() {
    await windowOperation('start_dragging');
  },
};

export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';

// Elements that carry the drag attribute themselves (not their unmarked children) move
// the window while the primary button is held after a single press.
export function installDragRegion(doc = pageWindow()?.document) {
  if (!doc) return () => {};
  const onMouseDown = (event) => {
    if (event.button !== 0 || event.detail > 1) return;
    const target = event.target;
    if (!target || typeof target.hasAttribute !== 'function' || !target.hasAttribute(DRAG_REGION_ATTRIBUTE)) return;
    windowControls.startDragging();
  };
  doc.addEventListener('mousedown', onMouseDown);
  return () => doc.removeEventListener('mousedown', onMouseDown);
}
