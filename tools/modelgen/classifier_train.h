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

}  // namespace modelgen

#endif
