// Training and measuring the smile and blink classifiers' nine tables.
#ifndef TAZENDO_TOOLS_MODELGEN_CLASSIFIER_TRAIN_H
#define TAZENDO_TOOLS_MODELGEN_CLASSIFIER_TRAIN_H

#include <string>

#include "train.h"

namespace modelgen {

// modelgen train-classifiers: writes the tables of smileblink/models (see tools/README.md).
int RunTrainClassifiers(const TrainOptions& o);
// modelgen measure-classifiers: quality of the compiled-in tables on held-out crops.
int RunMeasureClassifiers(const std::string& scratch);
// modelgen join-stages: writes to out the table of the first k stages of first and the
// other stages of second, two tables of one kind (see tools/README.md).
int RunJoinStages(const std::string& first, const std::string& second, int k, const std::string& out);

}  // namespace modelgen

#endif
