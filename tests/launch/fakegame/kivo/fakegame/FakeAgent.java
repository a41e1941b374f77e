package kivo.fakegame;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

// A stand-in for the authentication agent: records the argument it was given.
public final class FakeAgent {
  private FakeAgent() {}

  public static void premain(String args) throws Exception {
    Files.write(Paths.get("fakegame-agent.txt"), (args == null ? "" : args).getBytes(StandardCharsets.UTF_8));
  }
}
