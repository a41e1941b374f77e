package net.minecraft.client.main;

// The fake game under this main class name.
public final class Main {
  private Main() {}

  public static void main(String[] args) throws Exception {
    kivo.fakegame.FakeGame.run("net.minecraft.client.main.Main", args);
  }
}
