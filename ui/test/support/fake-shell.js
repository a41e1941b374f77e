// A stand-in for the launcher's shell that speaks the bridge of docs/bridge.md. The
// function is self-contained so that browser tests can inject its source as it is.
//
// Every call is recorded in shell.calls. A command with an entry in shell.auto is
// answered at once ({value} or {error}); any other stays in shell.pending until the
// test settles it. Event subscriptions and window operations are answered like the
// real shell does; events reach the page only for names it has listened to.
export function installFakeShell(win) {
  const shell = {
    calls: [],
    pending: [],
    auto: {},
    listening: [],
    maximised: false,
    windowOps: [],
  };

  const answer = (entry, outcome) => {
    if (outcome && 'error' in outcome) entry.reject(new Error(JSON.stringify(outcome.error)));
    else entry.resolve(JSON.stringify(outcome && 'value' in outcome ? outcome.value : null));
  };

  const postMessage = (text) =>
    new Promise((resolve, reject) => {
      const message = JSON.parse(text);
      shell.calls.push(message);
      const entry = { cmd: message.cmd, args: message.args, resolve, reject };
      const auto = shell.auto[message.cmd];
      if (message.cmd === 'plugin:event|listen') {
        if (auto) return answer(entry, auto);
        shell.listening.push(message.args.event);
        return answer(entry, { value: null });
      }
      if (message.cmd.startsWith('plugin:window|')) {
        const op = message.cmd.slice('plugin:window|'.length);
        shell.windowOps.push(op);
        if (op === 'toggle_maximize') shell.maximised = !shell.maximised;
        return answer(entry, { value: op === 'is_maximized' ? shell.maximised : null });
      }
      if (auto) return answer(entry, auto);
      shell.pending.push(entry);
    });

  // Answers the oldest pending call of `cmd`; false when there is none.
  shell.settle = (cmd, outcome) => {
    const index = shell.pending.findIndex((entry) => entry.cmd === cmd);
    if (index < 0) return false;
    const [entry] = shell.pending.splice(index, 1);
    answer(entry, outcome);
    return true;
  };

  shell.pendingCount = (cmd) => shell.pending.filter((entry) => entry.cmd === cmd).length;
  shell.callCount = (cmd) => shell.calls.filter((message) => message.cmd === cmd).length;

  // Delivers an event the way the shell does, if the page listens to it.
  shell.emit = (event, payload) => {
    if (!shell.listening.includes(event)) return false;
    const detail = { event, payload: JSON.parse(JSON.stringify(payload)) };
    let domEvent;
    if (typeof CustomEvent === 'function') {
      domEvent = new CustomEvent('kivo:event', { detail });
    } else {
      domEvent = new Event('kivo:event');
      domEvent.detail = detail;
    }
    win.dispatchEvent(domEvent);
    return true;
  };

  win.webkit = { messageHandlers: { kivo: { postMessage } } };
  win.__shell = shell;
  return shell;
}
