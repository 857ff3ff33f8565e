// Records of the document model as 32-bit Windows lays them out.
static_assert(sizeof(PDColorCalibration) == 44, "PDColorCalibration");
