package kivo.fakegame;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.List;

// A stand-in for the game, packed into a client jar under the real main class names.
// It writes what it was started with to fakegame-argv.json in its working folder and
// then follows the script fakegame.txt found there, one command a line:
//   out TEXT / err TEXT   a line on standard output / standard error
//   bytes HEX             raw bytes and a line feed on standard output
//   token                 the access token it was given, on standard output
//   log TEXT              a line appended to logs/latest.log
//   crash TEXT            a crash report crash-reports/crash-<time>-client.txt
//   sleep MS              a pause
//   until FILE            keeps running until FILE exists in the working folder (60 s at most)
//   exit CODE             ends with that code (the default is 0)
public final class FakeGame {
  private FakeGame() {}

  public static void run(String main, String[] args) throws Exception {
    Path dir = Paths.get("").toAbsolutePath();
    writeArgv(dir, main, args);
    Path script = dir.resolve("fakegame.txt");
    if (!Files.exists(script)) return;
    List<String> lines = Files.readAllLines(script, StandardCharsets.UTF_8);
    PrintStream out = new PrintStream(new FileOutputStream(java.io.FileDescriptor.out), true, "UTF-8");
    PrintStream err = new PrintStream(new FileOutputStream(java.io.FileDescriptor.err), true, "UTF-8");
    for (String line : lines) {
      int space = line.indexOf(' ');
      String cmd = space < 0 ? line : line.substring(0, space);
      String rest = space < 0 ? "" : line.substring(space + 1);
      switch (cmd) {
        case "out": out.println(rest); break;
        case "err": err.println(rest); break;
        case "bytes": {
          OutputStream raw = new FileOutputStream(java.io.FileDescriptor.out);
          raw.write(hex(rest));
          raw.write('\n');
          raw.flush();
          break;
        }
        case "token": out.println("token is " + after(args, "--accessToken")); break;
        case "log": append(dir.resolve("logs").resolve("latest.log"), rest + "\n"); break;
        case "crash": {
          Path report = dir.resolve("crash-reports").resolve("crash-" + System.currentTimeMillis() + "-client.txt");
          append(report, "---- Minecraft Crash Report ----\n// " + rest + "\n\nDescription: " + rest + "\n");
          break;
        }
        case "sleep": Thread.sleep(Long.parseLong(rest.trim())); break;
        case "until": {
          long deadline = System.currentTimeMillis() + 60000;
          while (!Files.exists(dir.resolve(rest)) && System.currentTimeMillis() < deadline) Thread.sleep(20);
          break;
        }
        case "exit": out.flush(); err.flush(); System.exit(Integer.parseInt(rest.trim()));
        default: break;
      }
    }
  }

  private static String after(String[] args, String flag) {
    for (int i = 0; i + 1 < args.length; i++) if (args[i].equals(flag)) return args[i + 1];
    return "";
  }

  private static byte[] hex(String text) {
    String t = text.trim();
    byte[] out = new byte[t.length() / 2];
    for (int i = 0; i < out.length; i++) out[i] = (byte) Integer.parseInt(t.substring(2 * i, 2 * i + 2), 16);
    return out;
  }

  private static void append(Path file, String text) throws IOException {
    Files.createDirectories(file.getParent());
    Files.write(file, text.getBytes(StandardCharsets.UTF_8), StandardOpenOption.CREATE, StandardOpenOption.APPEND);
  }

  static String quote(String s) {
    StringBuilder b = new StringBuilder("\"");
    for (char c : s.toCharArray()) {
      if (c == '"' || c == '\\') b.append('\\').append(c);
      else if (c < 0x20) b.append(String.format("\\u%04x", (int) c));
      else b.append(c);
    }
    return b.append('"').toString();
  }

  private static void writeArgv(Path dir, String main, String[] args) throws IOException {
    StringBuilder b = new StringBuilder("{\"main\":").append(quote(main));
    b.append(",\"cwd\":").append(quote(dir.toString()));
    b.append(",\"class_path\":").append(quote(System.getProperty("java.class.path", "")));
    b.append(",\"library_path\":").append(quote(System.getProperty("java.library.path", "")));
    b.append(",\"java_home\":").append(quote(System.getProperty("java.home", "")));
    b.append(",\"log_config\":").append(quote(System.getProperty("log4j.configurationFile", "")));
    b.append(",\"max_memory\":").append(Runtime.getRuntime().maxMemory());
    b.append(",\"args\":[");
    for (int i = 0; i < args.length; i++) b.append(i > 0 ? "," : "").append(quote(args[i]));
    b.append("]}");
    Path tmp = dir.resolve("fakegame-argv.json." + ProcessHandle.current().pid());
    Files.write(tmp, b.toString().getBytes(StandardCharsets.UTF_8));
    Files.move(tmp, dir.resolve("fakegame-argv.json"), java.nio.file.StandardCopyOption.REPLACE_EXISTING);
  }
}
