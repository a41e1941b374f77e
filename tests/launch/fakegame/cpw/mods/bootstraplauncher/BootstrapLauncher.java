package cpw.mods.bootstraplauncher;

// The fake game under this main class name.
public final class BootstrapLauncher {
  private BootstrapLauncher() {}

  public static void main(String[] args) throws Exception {
    kivo.fakegame.FakeGame.run("cpw.mods.bootstraplauncher.BootstrapLauncher", args);
  }
}
