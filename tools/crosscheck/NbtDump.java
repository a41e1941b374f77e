// Reads an uncompressed NBT file the way the game's Java side does, through
// DataInputStream (readUTF for every string and name), and prints it as JSON in the
// form kivo-nbt-tool's dump uses, without the "raw"/"nraw" byte fields. The output is
// pure ASCII: every other character is written as a JSON escape of its UTF-16 units.
import java.io.BufferedInputStream;
import java.io.DataInput;
import java.io.DataInputStream;
import java.io.FileInputStream;
import java.io.IOException;

public final class NbtDump {
  public static void main(String[] args) throws IOException {
    try (DataInputStream in = new DataInputStream(new BufferedInputStream(new FileInputStream(args[0])))) {
      int tag = in.readUnsignedByte();
      if (tag != 10) throw new IOException("the root is not a compound: " + tag);
      in.readUTF();
      StringBuilder out = new StringBuilder();
      payload(in, tag, out);
      System.out.println(out);
    }
  }

  private static void payload(DataInput in, int tag, StringBuilder out) throws IOException {
    out.append("{\"t\":").append(tag).append(",\"v\":");
    switch (tag) {
      case 1 -> out.append(in.readByte());
      case 2 -> out.append(in.readShort());
      case 3 -> out.append(in.readInt());
      case 4 -> out.append('"').append(in.readLong()).append('"');
      case 5 -> out.append('"').append(String.format("%08x", Float.floatToRawIntBits(in.readFloat()))).append('"');
      case 6 -> out.append('"').append(String.format("%016x", Double.doubleToRawLongBits(in.readDouble()))).append('"');
      case 7 -> {
        int n = in.readInt();
        out.append('[');
        for (int i = 0; i < n; i++) out.append(i == 0 ? "" : ",").append(in.readByte());
        out.append(']');
      }
      case 8 -> quote(in.readUTF(), out);
      case 9 -> {
        int element = in.readUnsignedByte();
        int n = in.readInt();
        out.append('[');
        for (int i = 0; i < n; i++) {
          if (i > 0) out.append(',');
          payload(in, element, out);
        }
        out.append("],\"et\":").append(element);
      }
      case 10 -> {
        out.append('[');
        boolean first = true;
        for (int t = in.readUnsignedByte(); t != 0; t = in.readUnsignedByte()) {
          if (!first) out.append(',');
          first = false;
          out.append("{\"n\":");
          quote(in.readUTF(), out);
          out.append(",\"v\":");
          payload(in, t, out);
          out.append('}');
        }
        out.append(']');
      }
      case 11 -> {
        int n = in.readInt();
        out.append('[');
        for (int i = 0; i < n; i++) out.append(i == 0 ? "" : ",").append(in.readInt());
        out.append(']');
      }
      case 12 -> {
        int n = in.readInt();
        out.append('[');
        for (int i = 0; i < n; i++) out.append(i == 0 ? "" : ",").append('"').append(in.readLong()).append('"');
        out.append(']');
      }
      default -> throw new IOException("unknown tag " + tag);
    }
    out.append('}');
  }

  private static void quote(String s, StringBuilder out) {
    out.append('"');
    for (int i = 0; i < s.length(); i++) {
      char c = s.charAt(i);
      if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
        out.append(String.format("\\u%04x", (int) c));
      } else {
        out.append(c);
      }
    }
    out.append('"');
  }
}
