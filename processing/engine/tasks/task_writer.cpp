#include "processing/engine/tasks/task_writer.h"

#include <array>

#include "framework/propobj/property_access.h"
#include "processing/engine/tasks/l1_offsets.h"
#include "platform/process/affinity.h"

namespace {

constexpr int32_t kPropName = 1;
constexpr int32_t kPropJobName = 13;
constexpr int32_t kPropOccupationPoint = 2;
constexpr int32_t kPropStart = 6;
constexpr int32_t kPropEnd = 7;
constexpr int32_t kPropInterval = 79;  // milliseconds between epochs
// Antenna: L1 and L2 phase centre offsets (up 4/5, east 8/9, north 10/11)
// and the direction patterns of 19 values each.
constexpr int32_t kAntennaL1Up = 4, kAntennaL2Up = 5, kAntennaL1East = 8, kAntennaL2East = 9, kAntennaL1North = 10,
                  kAntennaL2North = 11;
constexpr int32_t kPatternValues = 19;
struct Pattern {
  int32_t id;
  const char* key;
};
constexpr Pattern kPatterns[] = {
    {20, "DirPat_GPS_L1"}, {21, "DirPat_GPS_L2"}, {22, "DirPat_GLN_L1"}, {23, "DirPat_GLN_L2"}};

constexpr double kShortStopGoVector = 10000.0;  // metres
constexpr int32_t kModeAuto = 0;
constexpr int32_t kModeL1L2 = 1;
constexpr int32_t kModeCodeOnly = 5;

const char* EnginePath(int32_t kind) {
  return kind == kTaskStatic ? "static.eng" : kind == kTaskStopGo ? "stopngo.eng" : "kinematic.eng";
}

const char* ResultName(int32_t kind) {
  return kind == kTaskStatic ? "res_static.rxd" : kind == kTaskStopGo ? "res_stop_go.rxd" : "res_kinematic.rxd";
}

}  // namespace

YString EngineModeName(int32_t mode) {
  static constexpr std::array<const char*, 11> kNames = {
      "Auto", "L1 & L2", "L1 Only", "L2 Only", "L1c", "Code Only", "L1 + L2", "L1 - L2", "L1&L2 c", "VLBL",
      "Wide Lane"};
  return mode >= 0 && mode < static_cast<int32_t>(kNames.size()) ? kNames[mode] : "";
}

int32_t SessionEngineMode(const TProcJob& job, const TEngineModes& modes, int32_t kind) {
  if (kind == kTaskStatic) return modes.static_mode;
  if (kind == kTaskKinematic) return modes.kinematic_mode;
  // Without a stop-and-go vector no longest vector is known.
  if (modes.stop_go_mode == kModeAuto && !job.stop_go_vectors.empty() &&
      job.longest_stop_go_vector < kShortStopGoVector)
    return kModeL1L2;
  return modes.stop_go_mode;
}

YString TaskFileName(int32_t kind) {
  return kind == kTaskStatic ? "static.ini" : kind == kTaskStopGo ? "stop_go.ini" : "kinematic.ini";
}

TTaskWriter::TTaskWriter(const TProcJob& job, const TTaskSettings& settings, TComLogStream log)
    : job_(job), settings_(settings), log_(std::move(log)) {}

YString TTaskWriter::WriteTask(int32_t kind) {
  text_ = TTaskText();
  WriteJob(kind);
  WriteFiles();
  WritePoints();
  WriteOccupations();
  WriteAntennas();
  if (kind == kTaskStatic) WriteVectors(job_.static_list);
  if (kind == kTaskStopGo) {
    WriteVectors(job_.stop_go_vector_list);
    WriteFans(job_.stop_go_fan_list);
  }
  if (kind == kTaskKinematic) WriteFans(job_.kinematic_fan_list);
  return text_.Text();
}

void TTaskWriter::WriteJob(int32_t kind) {
  const TJobOptions& o = settings_.options;
  text_.Section("JOB");
  text_.Key("Name", TaskValueText(settings_.project_name));
  text_.Key("Type", kind);
  text_.Key("NumCPUs", settings_.processor_count);
  text_.Key("MinElevation", o.elevation_mask);
  text_.Key("GPS", 1);
  text_.Key("GLONASS", o.sat_system != 0 ? 0 : 1);
  text_.Key("ApplyAntennaDirectPattern", 1);
  text_.Key("RawSievePath", "RawSieve.dll");
  text_.Key("Meteo.Mode", 1);
  if (o.use_meteo_model) {
    text_.Key("Meteo.MeteoModel", 1);
  } else {
    text_.KeyFixed("Meteo.Temperature", o.tropo_dry_temp);
    text_.KeyFixed("Meteo.Pressure", o.tropo_pressure);
  }
  text_.KeyFixed("Meteo.Height", o.tropo_height);
  text_.KeyFixed("Meteo.Humidity", o.tropo_humidity);
  // The core numbers the third model 3.
  text_.Key("Meteo.TropoModel", o.tropo_model == 2 ? 3 : o.tropo_model);
  text_.Key("Meteo.EstimateTropo", o.use_estimate_zenith_path_delay ? 1 : 0);
  if (o.use_estimate_zenith_path_delay) {
    text_.KeyFixed("Meteo.MinLength", o.ezpd_min_length);
    text_.KeyFixed("Meteo.MinTimeSpan", o.ezpd_duration);
    text_.KeyFixed("Meteo.MinConstTime", o.ezpd_duration_of_constant);
  }
  text_.Key("NumFiles", static_cast<int64_t>(job_.files.size()));
  text_.Key("NumPoints", static_cast<int64_t>(job_.points.size()) + job_.extra_point_ids);
  text_.Key("NumOccups", static_cast<int64_t>(job_.occupations.size()));
  text_.Key("NumAntennas", static_cast<int64_t>(job_.antennas.size()));
  text_.Key("NumVectors", static_cast<int64_t>(job_.static_vectors.size() + job_.stop_go_vectors.size()));
  text_.Key("EnginePath", EnginePath(kind));
  text_.Key("ResultPath", TaskValueText(settings_.run_folder + ResultName(kind)));
  const int32_t mode = SessionEngineMode(job_, EngineModesOf(o), kind);
  text_.Key("ProcessMode", EngineModeName(mode));
  if (kind == kTaskKinematic && mode == kModeCodeOnly) text_.Key("MaxRmsResult", "10.9");
  if (kind == kTaskStopGo || kind == kTaskKinematic)
    text_.Key("NumFans", static_cast<int64_t>(job_.stop_go_fans.size() + job_.kinematic_fans.size()));
}

void TTaskWriter::WriteFiles() {
  for (const auto& [group, file] : job_.files) {
    text_.Section("FILE", file.id);
    text_.Key("Name", TaskValueText(ExportFileName(settings_.run_folder, file.id)));
  }
}

void TTaskWriter::WritePoints() {
  for (const auto& [key, point] : job_.points) {
    const YString name = TaskValueText(key.name);
    for (int32_t k = 0; k <= point.reoccupation_count; ++k) {
      text_.Section("POINT", point.id + k);
      text_.Key("Name", k == 0 ? name : name + "_reoccup#" + std::to_string(k));
      if (point.type == -1) continue;
      text_.Key("PosX", FormatTaskPosition(point.position[0]));
      text_.Key("PosY", FormatTaskPosition(point.position[1]));
      text_.Key("PosZ", FormatTaskPosition(point.position[2]));
      // A fixed point goes with the smallest RMS of the format, never 0.
      text_.Key("PosRMS", point.rms == 0 ? YString("0.000001") : std::to_string(point.rms));
      text_.Key("Type", point.type);
    }
  }
}

void TTaskWriter::WriteOccupations() {
  for (const auto& [key, occupation] : job_.occupations) {
    IPropertyObject* object = key.object.get();
    text_.Section("OCCUP", occupation.id);
    if (occupation.point) {
      text_.Key("Name", TaskValueText(GetPropertyString(object, kPropOccupationPoint)));
      text_.Key("Point", PointId(occupation.point.get()) + occupation.reoccupation);
    } else {
      text_.Key("Name", TaskValueText(GetPropertyString(object, kPropName)));
    }
    const TProcFile* file = job_.FindFile(occupation.file_group.Get());
    text_.Key("File", file != nullptr ? file->id : 0);
    if (occupation.antenna) text_.Key("Antenna", job_.AntennaId(occupation.antenna.get()));
    const std::array<double, 3> neu = OccupationL1Offsets(object, log_);
    text_.KeyFixed("OffsetL1_N", neu[0]);
    text_.KeyFixed("OffsetL1_E", neu[1]);
    text_.KeyFixed("OffsetL1_U", neu[2]);
    text_.Key("Start", FormatTaskTime(IPropertyObject_GetTime(object, kPropStart)));
    text_.Key("End", FormatTaskTime(IPropertyObject_GetTime(object, kPropEnd), GetPropertyULong(object, kPropInterval)));
  }
}

void TTaskWriter::WriteAntennas() {
  for (const auto& [object, antenna] : job_.antennas) {
    IPropertyObject* a = antenna.antenna.get();
    text_.Section("ANTENNA", antenna.id);
    text_.Key("Name", TaskValueText(GetPropertyString(a, kPropName)));
    text_.KeyFixed("OffsetL2_E", GetPropertyDouble(a, kAntennaL2East) - GetPropertyDouble(a, kAntennaL1East));
    text_.KeyFixed("OffsetL2_N", GetPropertyDouble(a, kAntennaL2North) - GetPropertyDouble(a, kAntennaL1North));
    text_.KeyFixed("OffsetL2_U", GetPropertyDouble(a, kAntennaL2Up) - GetPropertyDouble(a, kAntennaL1Up));
    for (const Pattern& pattern : kPatterns) {
      if (a->IsValidProperty(pattern.id) != S_OK) continue;
      YString values;
      for (int32_t i = 0; i < kPatternValues; ++i) {
        if (i != 0) values += ',';
        values += FormatTaskFixed(GetPropertyFloat(a, pattern.id, i));
      }
      text_.Key(pattern.key, values);
    }
  }
}

void TTaskWriter::WriteVectors(const std::vector<TProcVector*>& list) {
  int32_t n = 0;
  for (const TProcVector* vector : list) {
    text_.Section("VECTOR", ++n);
    int32_t offset = vector->reoccupation;
    if (offset <= 0 && !vector->rover_occupations.empty()) {
      const TProcOccup* first = job_.FindOccupation(vector->rover_occupations.front().get());
      offset = first != nullptr && first->reoccupation > 0 ? first->reoccupation : 0;
    }
    text_.Key("Points", std::to_string(PointId(vector->base_point.get())) + "," +
                            std::to_string(PointId(vector->rover_point.get()) + offset));
    YString ids;
    for (const auto* list_of : {&vector->base_occupations, &vector->rover_occupations}) {
      for (const TComPropertyObject& occupation : *list_of) {
        if (!ids.empty()) ids += ',';
        ids += std::to_string(OccupationId(occupation.get()));
      }
    }
    text_.Key("Occup", ids);
  }
}

void TTaskWriter::WriteFans(const std::vector<TProcFan*>& list) {
  int32_t n = 0;
  for (const TProcFan* fan : list) {
    text_.Section("FAN", ++n);
    text_.Key("Point", PointId(fan->base_point.get()));
    const TProcFile* rover = job_.FindFile(fan->rover_group.Get());
    text_.Key("Rover", rover != nullptr ? rover->id : 0);
  }
}

int32_t TTaskWriter::PointId(IPropertyObject* point) const {
  const TProcPoint* record = job_.FindPoint(point);
  return record != nullptr ? record->id : 0;
}

int32_t TTaskWriter::OccupationId(IPropertyObject* occupation) const {
  const TProcOccup* record = job_.FindOccupation(occupation);
  return record != nullptr ? record->id : 0;
}

TTaskSettings TaskSettingsOf(IPropertyObject* project, IPropertyObject* options, const YString& run_folder) {
  TTaskSettings settings;
  settings.project_name = GetPropertyString(project, kPropJobName);
  settings.run_folder = run_folder;
  settings.options = ReadJobOptions(options);
  settings.processor_count = static_cast<int32_t>(kv::process::AffinityProcessorCount());
  return settings;
}

bool SaveTaskFile(const YString& run_folder, int32_t kind, const YString& text) {
  return SaveTaskText(run_folder + TaskFileName(kind), text);
}

HRESULT WriteTaskFile(const TProcJob& job, const TTaskSettings& settings, int32_t kind, const TComLogStream& log,
                      YString* task_text) {
  TTaskWriter writer(job, settings, log);
  YString text = writer.WriteTask(kind);
  SaveTaskFile(settings.run_folder, kind, text);
  if (task_text != nullptr) *task_text = std::move(text);
  return S_OK;
}
