package com.quillon.tazendo.test;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/** The manifest written beside a test burst: size, files, face boxes and intended best frames. */
final class Manifest {
    int width, height, frames, persons;
    final List<String> paths = new ArrayList<>();
    int[][][] boxes;  // [frame][person] = {left, top, right, bottom}, right and bottom exclusive
    String[][] states;
    int[] bestFrames;

    static Manifest read(Path path) throws IOException {
        Manifest m = new Manifest();
        for (String line : Files.readAllLines(path)) {
            String[] w = line.trim().split(" ");
            switch (w[0]) {
                case "size":
                    m.width = Integer.parseInt(w[1]);
                    m.height = Integer.parseInt(w[2]);
                    break;
                case "frames":
                    m.frames = Integer.parseInt(w[1]);
                    break;
                case "persons":
                    m.persons = Integer.parseInt(w[1]);
                    m.boxes = new int[m.frames][m.persons][];
                    m.states = new String[m.frames][m.persons];
                    m.bestFrames = new int[m.persons];
                    break;
                case "frame":
                    m.paths.add(w[2]);
                    break;
                case "box": {
                    int f = Integer.parseInt(w[1]), p = Integer.parseInt(w[2]);
                    m.boxes[f][p] = new int[] {Integer.parseInt(w[3]), Integer.parseInt(w[4]),
                                               Integer.parseInt(w[5]), Integer.parseInt(w[6])};
                    m.states[f][p] = w[7];
                    break;
                }
                case "best":
                    m.bestFrames[Integer.parseInt(w[1])] = Integer.parseInt(w[2]);
                    break;
                default:
                    break;
            }
        }
        if (m.frames < 1 || m.paths.size() != m.frames) {
            throw new IOException("malformed manifest " + path);
        }
        return m;
    }

    String[] pathArray() {
        return paths.toArray(new String[0]);
    }
}
