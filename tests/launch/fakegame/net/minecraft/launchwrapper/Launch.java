package net.minecraft.launchwrapper;

// The fake game under this main class name.
public final class Launch {
  private Launch() {}

  public static void main(String[] args) throws Exception {
    kivo.fakegame.FakeGame.run("net.minecraft.launchwrapper.Launch", args);
  }
}
