// Writes a burst of JPEG files and its manifest for the JVM cases and the demo:
//   tazendo_make_burst <dir> <prefix> <width> <height> <frames> <persons> [seed]
// Prints the manifest's path; exits 1 with the reason when the burst cannot be made.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/burst_files.h"

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s dir prefix width height frames persons [seed]\n", argv[0]);
        return 2;
    }
    tz_burst::FileRecipe recipe;
    recipe.width = std::atoi(argv[3]);
    recipe.height = std::atoi(argv[4]);
    recipe.frames = std::atoi(argv[5]);
    recipe.persons = std::atoi(argv[6]);
    if (argc > 7) recipe.seed = std::strtoull(argv[7], nullptr, 10);
    tz_burst::Manifest m;
    std::string error;
    if (!tz_burst::WriteBurstFiles(recipe, argv[1], argv[2], &m, &error)) {
        std::fprintf(stderr, "burst not written: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", m.manifestPath.c_str());
    return 0;
}
