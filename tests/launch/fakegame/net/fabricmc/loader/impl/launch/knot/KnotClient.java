package net.fabricmc.loader.impl.launch.knot;

// The fake game under this main class name.
public final class KnotClient {
  private KnotClient() {}

  public static void main(String[] args) throws Exception {
    kivo.fakegame.FakeGame.run("net.fabricmc.loader.impl.launch.knot.KnotClient", args);
  }
}
