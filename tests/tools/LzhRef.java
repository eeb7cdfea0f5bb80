// The tests' reference LZH encoder: archives in every method and header level,
// written by the jlha library (Debian package jlha-utils), an encoder that owes
// nothing to ours, so that our decoders and our reader are checked against
// someone else's output. Started through tests/tools/lzh-ref.
import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Date;
import java.util.List;
import java.util.Properties;

import jp.gr.java_conf.dangan.util.lha.CRC16;
import jp.gr.java_conf.dangan.util.lha.CompressMethod;
import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaInputStream;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;
import jp.gr.java_conf.dangan.util.lha.LhaProperty;

public final class LzhRef {
    private static final List<String> METHODS =
        Arrays.asList("lh0", "lh1", "lh2", "lh3", "lh4", "lh5", "lh6", "lh7", "lzs", "lz5", "lz4");
    // Latin-1 maps bytes to chars one to one: names pass through untouched.
    private static final String RAW = "ISO8859_1";
    private static final String SHIFT_JIS = "MS932";

    private static final String USAGE =
        "usage: lzh-ref create OUT.lzh [-m METHOD] [-l LEVEL] [-C DIR] [--sjis] PATH...\n"
        + "       lzh-ref list ARCHIVE\n"
        + "create: PATHs in the order given; a folder becomes a -lhd- entry followed by\n"
        + "        its contents in name order (a folder given as . adds only its contents).\n"
        + "  -m METHOD  lh0 ... lh7, lzs, lz5, lz4 (default lh5)\n"
        + "  -l LEVEL   header level 0, 1 or 2 (default 2)\n"
        + "  -C DIR     PATHs and stored names are relative to DIR (default: .)\n"
        + "  --sjis     names stored in Shift_JIS (default: Latin-1 bytes)\n"
        + "list: one line per entry, METHOD LEVEL PACKED ORIGINAL CRC NAME, the name\n"
        + "      as its stored bytes.";

    private static final class UsageError extends Exception {
        UsageError(String message) { super(message); }
    }

    public static void main(String[] args) {
        try {
            if (args.length == 2 && args[0].equals("list")) {
                list(Paths.get(args[1]));
            } else if (args.length >= 2 && args[0].equals("create")) {
                create(args);
            } else {
                throw new UsageError("");
            }
        } catch (UsageError e) {
            if (!e.getMessage().isEmpty()) System.err.println("lzh-ref: " + e.getMessage());
            System.err.println(USAGE);
            System.exit(2);
        } catch (IOException | RuntimeException e) {
            System.err.println("lzh-ref: " + e);
            System.exit(1);
        }
    }

    private static void create(String[] args) throws UsageError, IOException {
        Path out = Paths.get(args[1]);
        String method = "lh5";
        int level = 2;
        Path base = Paths.get(".");
        String encoding = RAW;
        List<String> paths = new ArrayList<>();
        for (int i = 2; i < args.length; i++) {
            String a = args[i];
            if (a.equals("--sjis")) {
                encoding = SHIFT_JIS;
            } else if (a.equals("-m") || a.equals("-l") || a.equals("-C")) {
                if (++i == args.length) throw new UsageError(a + " needs a value");
                String v = args[i];
                if (a.equals("-m")) {
                    if (!METHODS.contains(v)) throw new UsageError("unknown method " + v);
                    method = v;
                } else if (a.equals("-l")) {
                    if (!v.matches("[012]")) throw new UsageError("unknown header level " + v);
                    level = Integer.parseInt(v);
                } else {
                    base = Paths.get(v);
                }
            } else if (a.startsWith("-")) {
                throw new UsageError("unknown option " + a);
            } else {
                paths.add(a);
            }
        }
        if (paths.isEmpty()) throw new UsageError("nothing to pack");

        Properties props = (Properties) LhaProperty.getProperties().clone();
        props.setProperty("lha.encoding", encoding);
        Writer w = new Writer("-" + method + "-", level, props);
        // Written aside and renamed: a failed run leaves no half archive.
        Path dir = out.toAbsolutePath().getParent();
        Path part = Files.createTempFile(dir, out.getFileName().toString(), ".part");
        try {
            try (OutputStream file = new BufferedOutputStream(new FileOutputStream(part.toFile()))) {
                LhaOutputStream lha = new LhaOutputStream(file, props);
                for (String p : paths) {
                    Path full = base.resolve(p).normalize();
                    Path name = base.normalize().relativize(full);
                    if (name.toString().isEmpty()) {
                        w.addContents(lha, full, name);
                    } else {
                        w.add(lha, full, name);
                    }
                }
                lha.close();
            }
            try {
                Files.setPosixFilePermissions(part, PosixFilePermissions.fromString("rw-r--r--"));
            } catch (UnsupportedOperationException e) {
                // not a POSIX file system: its default stands
            }
            Files.move(part, out, StandardCopyOption.REPLACE_EXISTING);
        } finally {
            Files.deleteIfExists(part);
        }
    }

    private static final class Writer {
        final String method;
        final int level;
        final Properties props;

        Writer(String method, int level, Properties props) {
            this.method = method;
            this.level = level;
            this.props = props;
        }

        static String stored(Path name) {
            return name.toString().replace(File.separatorChar, '/');
        }

        LhaHeader header(String name, Path file, String entryMethod) throws IOException {
            LhaHeader h = new LhaHeader(name, new Date(Files.getLastModifiedTime(file).toMillis()));
            h.setCompressMethod(entryMethod);
            h.setHeaderLevel(level);
            return h;
        }

        void add(LhaOutputStream lha, Path file, Path name) throws IOException {
            if (Files.isDirectory(file)) {
                LhaHeader h = header(stored(name) + "/", file, CompressMethod.LHD);
                h.setOriginalSize(0);
                h.setCompressedSize(0);
                h.setCRC(0);
                lha.putNextEntryAlreadyCompressed(h);
                lha.closeEntry();
                addContents(lha, file, name);
                return;
            }
            byte[] data = Files.readAllBytes(file);
            ByteArrayOutputStream packed = new ByteArrayOutputStream();
            try (OutputStream encoder = CompressMethod.connectEncoder(packed, method, props)) {
                encoder.write(data);
            }
            CRC16 crc = new CRC16();
            crc.update(data);
            LhaHeader h = header(stored(name), file, method);
            h.setOriginalSize(data.length);
            h.setCompressedSize(packed.size());
            h.setCRC((int) crc.getValue());
            lha.putNextEntryAlreadyCompressed(h);
            packed.writeTo(lha);
            lha.closeEntry();
        }

        void addContents(LhaOutputStream lha, Path dir, Path name) throws IOException {
            List<Path> children = new ArrayList<>();
            try (DirectoryStream<Path> ds = Files.newDirectoryStream(dir)) {
                for (Path c : ds) children.add(c);
            }
            children.sort(null);
            for (Path c : children) add(lha, c, name.resolve(c.getFileName()));
        }
    }

    private static void list(Path archive) throws IOException {
        Properties props = (Properties) LhaProperty.getProperties().clone();
        props.setProperty("lha.encoding", RAW);
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), false, RAW);
        try (InputStream in = new BufferedInputStream(Files.newInputStream(archive))) {
            LhaInputStream lha = new LhaInputStream(in, props);
            for (LhaHeader h; (h = lha.getNextEntryWithoutExtract()) != null; ) {
                out.printf("%s %d %d %d %04x %s%n", h.getCompressMethod(), h.getHeaderLevel(),
                           h.getCompressedSize(), h.getOriginalSize(), h.getCRC() & 0xffff, h.getPath());
            }
        }
        out.flush();
        if (out.checkError()) throw new IOException("cannot write the listing");
    }
}
