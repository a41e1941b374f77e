// The fake programs of the cross-checks (kivo-fakeworld, kivo-fakeaccounts,
// kivo-fakemodrinth) speak one line of JSON per answer on their standard output: first a
// hello with their addresses, then one line for each command that asks for one.

import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

// The value of an environment variable the test cannot do without.
export function requiredEnv(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
}

// Starts `program` and resolves, once it has said hello, to { hello, ask(command) (resolves
// to the answer line, parsed), send(command) (no answer), stop() (resolves when it ended) }.
export async function startLineFake(program, args = []) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  const next = () => new Promise((resolve) => waiting.push(resolve));
  const hello = await next();
  const send = (command) => child.stdin.write(`${command}\n`);
  return {
    hello,
    ask(command) {
      const answer = next();
      send(command);
      return answer;
    },
    send,
    stop() {
      child.stdin.end();
      return new Promise((resolve) => child.on('exit', resolve));
    },
  };
}
