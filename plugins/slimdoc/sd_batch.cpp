// Batch optimization of folders. A job walks its root depth first through
// walkers, one per folder level, asking the folder and file filters about
// each entry; the run hands one file per idle call to the per-file
// procedure, which opens the file, makes or removes its thumbnails when
// asked, saves it in full and linearized (through the optimizer) and
// closes it. A document open in a viewer window is never saved.
#include "sd_batch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "qv_idle.h"
#include "qv_types.h"
#include "sd_host.h"
#include "sd_plat.h"
#include "sd_util.h"

namespace {

// Counts the whole shown text, including the separator and dots that replace the cut middle.
constexpr size_t kShownPath = 41;
constexpr QSUns32 kLinearizedHints = 0x400;

// Compares byte by byte without regard to case. The casts matter because tolower is undefined for
// a negative char, which bytes above 127 can be.
bool SameText(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// ---- Job, filters and walkers ----

struct Job {
  // AcceptFolder and AcceptFile may shorten this list during a walk, so code that needs a root's
  // path afterwards keeps a copy of it.
  std::vector<std::string> roots;
  std::vector<std::string> excluded;
  bool noRecursion = false;
  QSInt32 thumbs = SDThumbsLeave;

  bool IsIn(const std::vector<std::string> &list, const std::string &path) const {
    return std::any_of(list.begin(), list.end(), [&](const std::string &p) { return SameText(p, path); });
  }
  void DropRoot(const std::string &path) {
    roots.erase(std::remove_if(roots.begin(), roots.end(), [&](const std::string &p) { return SameText(p, path); }),
                roots.end());
  }
  // A root met inside another root's walk is dropped from the list and walked there, so its files
  // are not handled twice. With roots /a and /a/b and noRecursion set, /a/b is still entered from
  // /a, while /a/c is refused. Exclusion wins over both.
  bool AcceptFolder(const std::string &path, bool top) {
    if (IsIn(roots, path)) {
      if (!top) DropRoot(path);
    } else if (noRecursion && !top) {
      return false;
    }
    return !IsIn(excluded, path);
  }
  bool AcceptFile(const std::string &path, bool top) {
    // The drop comes before the other tests, so a file root found during another walk leaves the
    // list even when it is then refused.
    if (!top && IsIn(roots, path)) DropRoot(path);
    if (IsIn(excluded, path)) return false;
    return SDBatchIsPdfName(path);
  }
};

// One folder level of a depth-first walk (or a file root). A root is
// offered to the filters at its first call; an entry was offered by its
// parent before its walker was made.
class Walker {
 public:
  // The folder's names are read once, here; files added later are not seen. The walker keeps a
  // reference to the job, which has to outlive it.
  Walker(Job &job, std::string path, int depth, bool accepted)
      : job_(job), path_(std::move(path)), depth_(depth), accepted_(accepted) {
    folder_ = SDPathIsFolder(path_);
    if (folder_) SDListFolder(path_, entries_);
  }

  // The next file; false when the walk is done.
  bool Next(std::string &file) {
    if (!started_) {
      started_ = true;
      if (!accepted_ && !(folder_ ? job_.AcceptFolder(path_, true) : job_.AcceptFile(path_, true))) return false;
      if (!folder_) {
        file = path_;
        return true;
      }
    }
    if (!folder_) return false;
    for (;;) {
      if (child_ && child_->Next(file)) return true;
      child_.reset();
      if (index_ >= entries_.size()) return false;
      // A root such as "/" already ends in the separator, so joining it with "x" gives "/x" and
      // not "//x".
      const bool ends = !path_.empty() && path_.back() == kSDPathSeparator;
      const std::string entry = path_ + (ends ? "" : std::string(1, kSDPathSeparator)) + entries_[index_++];
      const bool accepted = SDPathIsFolder(entry) ? job_.AcceptFolder(entry, false) : job_.AcceptFile(entry, false);
      // Files get a walker too, so the loop above treats both kinds alike: a file's walker yields
      // one path and is then replaced.
      if (accepted) child_ = std::make_unique<Walker>(job_, entry, depth_ + 1, true);
    }
  }

 private:
  Job &job_;
  std::string path_;
  int depth_;
  bool accepted_;
  bool folder_ = false;
  bool started_ = false;
  std::vector<std::string> entries_;
  size_t index_ = 0;
  std::unique_ptr<Walker> child_;
};

// ---- Progress record ----

struct Progress {
  // Compatible with the model's progress monitor, with two getters after it.
  struct Monitor {
    // SDBatchIdleStep casts a pointer to this record to PDProgressMonitor, and the model then
    // calls through it by position. Reordering these members would make it call the wrong
    // procedure.
    QSUns32 size;
    void(QSCALL *begin)(void *);
    void(QSCALL *end)(void *);
    void(QSCALL *setDuration)(QSInt32, void *);
    void(QSCALL *setValue)(QSInt32, void *);
    QSInt32(QSCALL *getDuration)(void *);
    QSInt32(QSCALL *getValue)(void *);
  } monitor;
  // Set by the Stop button and read in two places: by the idle step before it takes a file, and by
  // ProgressCancel while thumbnails are made. The save is given no cancel procedure, so a save
  // under way runs to its end.
  bool stop = false;
  std::string path;
  long total = 0, number = 0;
  QSInt32 duration = 1, value = 0;
  int updates = 0;
};

Progress gProgress;

void Update() {
  if (SDProgressIgnoresUpdates()) return;
  char text[1025];
  // String 23 is the format, so its placeholders must match these arguments: the shortened path,
  // then the file's number and the total as longs.
  std::snprintf(text, sizeof text, SDString(23), SDBatchDisplayPath(gProgress.path, kSDPathSeparator).c_str(),
                gProgress.number, gProgress.total);
  SDProgressText(text);
  // The repaint flag is true on each twentieth update, so frequent progress calls do not each
  // force a full redraw.
  SDProgressBar(gProgress.duration, gProgress.value, ++gProgress.updates % 20 == 0);
}

void QSCALL ProgressBegin(void *) {
  gProgress.value = 0;
  Update();
}
void QSCALL ProgressEnd(void *) {
  gProgress.value = gProgress.duration;
  Update();
}
void QSCALL ProgressSetDuration(QSInt32 v, void *) { gProgress.duration = v; }
void QSCALL ProgressSetValue(QSInt32 v, void *) {
  // Clamping lets a caller pass a huge value to mean "finished" without knowing the duration:
  // 0x7fffffff with a duration of 10 becomes 10.
  gProgress.value = std::min(v, gProgress.duration);
  Update();
}
QSInt32 QSCALL ProgressGetDuration(void *) { return gProgress.duration; }
QSInt32 QSCALL ProgressGetValue(void *) { return gProgress.value; }
QSBool QSCALL ProgressCancel(void *) { return gProgress.stop ? 1 : 0; }

void StopPressed() { gProgress.stop = true; }

// ---- The per-file procedure ----

void Alert(const std::string &path, const char *reason) {
  char text[1025];
  // The path fills the first placeholder of string 16 and the reason the second, an order that
  // every language's text has to keep. Longer results are cut at 1024 characters.
  std::snprintf(text, sizeof text, SDString(16), path.c_str(), reason);
  SDSlot<QSInt16(QSCALL *)(const char *)>(gSDView, QVAlertNoteSEL)(text);
}

struct FindDoc {
  PDDoc doc;
  bool found;
};
// Answers 0 on a match, since no further window needs looking at, and 1 to go on.
QSBool QSCALL IsThisDoc(QVDoc viewDoc, void *clientData) {
  auto *f = static_cast<FindDoc *>(clientData);
  if (SDSlot<PDDoc(QSCALL *)(QVDoc)>(gSDView, QVDocGetPDDocSEL)(viewDoc) == f->doc) {
    f->found = true;
    return 0;
  }
  return 1;
}

// Both are made on first use and kept between jobs. Unregistering the idle procedure needs the
// same pointer that registered it, so it must not be made anew in between.
void *gEnumCallable = nullptr;
void *gIdleCallable = nullptr;

// Compares PDDoc handles and not paths, so the file has to be opened through the model before this
// can be asked.
bool OpenInWindow(PDDoc doc) {
  if (!gEnumCallable) gEnumCallable = SDCallable(reinterpret_cast<void *>(IsThisDoc));
  FindDoc find{doc, false};
  using DocProc = QSBool(QSCALL *)(QVDoc, void *);
  SDSlot<void(QSCALL *)(DocProc, void *)>(gSDView, QVAppEnumDocsSEL)(reinterpret_cast<DocProc>(gEnumCallable), &find);
  return find.found;
}

// The palette of made thumbnails: the 6x6x6 colour cube, ten greys, white.
void ThumbPalette(unsigned char *palette) {
  // The cube fills 216 entries (648 bytes) and the greys 10 more (30 bytes), leaving 30 white
  // entries up to 768 bytes. Steps of 51 run from 0 to 255, and colour (r, g, b) sits at index 36r
  // + 6g + b, so (1, 2, 3) is entry 51. The greys leave out 51, 102, 153 and 204, which the cube
  // already has.
  int n = 0;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) {
        palette[n++] = (unsigned char)(r * 51);
        palette[n++] = (unsigned char)(g * 51);
        palette[n++] = (unsigned char)(b * 51);
      }
  for (int grey : {17, 34, 68, 85, 119, 136, 170, 187, 221, 238})
    for (int k = 0; k < 3; ++k) palette[n++] = (unsigned char)grey;
  while (n < 768) palette[n++] = 255;
}

void OptimizeFile(const std::string &path, PDProgressMonitor monitor, void *monitorData, QSInt32 thumbs) {
  PDDoc doc = nullptr;
  QSFileSys fs = nullptr;
  QSPathName p = nullptr;
  // The handles live outside the guarded block so that the cleanup below sees whatever was
  // obtained before an error was raised. The early return for an open document counts as success
  // and still reaches that cleanup.
  const QSErrorCode err = QSPlugInTry([&] {
    fs = SD_SUPPORT(GetDefaultFileSys, QSGetDefaultFileSys)();
    p = SD_SUPPORT(PathFromCString, QSPathFromCString)(path.c_str());
    doc = SD_MODEL(PDDocOpen)(p, fs, nullptr, 0);
    // Never saved while a window shows it: the user's unsaved changes
    // would go into the file.
    if (OpenInWindow(doc)) {
      Alert(path, SDString(17));
      return;
    }
    if (thumbs == SDThumbsCreate) {
      unsigned char palette[768];
      ThumbPalette(palette);
      // No procedures of our own: a null record.
      using CreateThumbs = void (*)(PDDoc, QSInt32, QSInt32, const void *, void *, QSAtom, QSInt32, QSInt32,
                                    const unsigned char *, PDProgressMonitor, void *, QSBool(QSCALL *)(void *), void *);
      SDSlot<CreateThumbs>(gSDModel, PDDocCreateThumbsSEL)(doc, 0, -2, nullptr, nullptr, SDAtom("DeviceRGB"), 8, 255,
                                                           palette, monitor, monitorData, ProgressCancel, nullptr);
    } else if (thumbs == SDThumbsDelete) {
      using DeleteThumbs = void (*)(PDDoc, QSInt32, QSInt32, PDProgressMonitor, void *);
      SDSlot<DeleteThumbs>(gSDModel, PDDocDeleteThumbsSEL)(doc, 0, -2, monitor, monitorData);
    }
    // A file already linearized is left alone unless its thumbnails were to change: with
    // SDThumbsLeave it is skipped, with SDThumbsDelete it is saved again. The save goes back to
    // the path the file was opened from.
    const bool linearized = (SD_MODEL(PDDocGetFlags)(doc) & kLinearizedHints) != 0;
    if (!linearized || thumbs != SDThumbsLeave)
      SD_MODEL(PDDocSave)(doc, PDSaveFull | PDSaveLinearized, p, fs, monitor, monitorData);
  });
  if (err) {
    char reason[258] = "";
    SD_SUPPORT(GetErrorString, QSGetErrorString)(err, reason, 257);
    Alert(path, reason);
  }
  // Closing and releasing are guarded separately, so an error in the first does not keep the path
  // from being given back.
  if (doc) QSPlugInTry([&] { SD_MODEL(PDDocClose)(doc); });
  if (p) QSPlugInTry([&] { SD_SUPPORT(FileSysReleasePath, QSFileSysReleasePath)(fs, p); });
}

// ---- The run ----

struct Run {
  // Declared before the walker, and so destroyed after it, because the walker holds a reference to
  // this job.
  Job job;
  std::unique_ptr<Walker> walker;
  std::vector<std::string> done;
  long total = 0, count = 0;
};

std::unique_ptr<Run> gRun;

long CountFiles(const Job &job) {
  // Walking removes nested roots from the job, so the count works on a copy and leaves the real
  // one whole. It uses the same walkers and filters as the run, so the two agree as long as the
  // folders do not change in between.
  Job copy = job;
  long n = 0;
  std::vector<std::string> done;
  for (;;) {
    // Searched afresh each round, because the walk just finished may have erased roots. The walked
    // root itself stays in the list, and done keeps it from being chosen again.
    auto root =
        std::find_if(copy.roots.begin(), copy.roots.end(), [&](const std::string &r) { return !copy.IsIn(done, r); });
    if (root == copy.roots.end()) return n;
    const std::string path = *root;
    Walker w(copy, path, 0, false);
    std::string file;
    while (w.Next(file)) ++n;
    done.push_back(path);
  }
}

void Finish() {
  // Destroys the job and its walkers, so a caller holding a reference into gRun must return
  // straight away, as the idle step does.
  gRun.reset();
  SDProgressShow(false);
  if (gIdleCallable) SD_VIEW(QVAppUnregisterIdleProc)(reinterpret_cast<QVIdleProc>(gIdleCallable), nullptr);
}

void QSCALL Idle(void *) { SDBatchIdleStep(); }

}  // namespace

bool SDBatchIsPdfName(const std::string &path) {
  const size_t dot = path.find_last_of('.');
  const size_t sep = path.find_last_of(kSDPathSeparator);
  // A dot before the last separator belongs to a folder: "x.pdf/readme" is not a PDF name.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return false;
  return SameText(path.substr(dot + 1), "PDF");
}

std::string SDBatchDisplayPath(const std::string &path, char sep) {
  if (path.size() <= kShownPath) return path;
  const size_t last = path.find_last_of(sep);
  if (last == std::string::npos) return "";
  const std::string tail = path.substr(last);  // the separator and the name
  const std::string dots = std::string(1, sep) + "..";
  // A name too long to show whole: its end after the dots.
  if (dots.size() + tail.size() >= kShownPath) return dots + tail.substr(tail.size() - (kShownPath - dots.size()));
  // With a separator and name of 11 characters and 3 for the dots, the first 27 characters are
  // kept, 41 in all. The test above keeps this unsigned subtraction from wrapping below zero.
  return path.substr(0, kShownPath - dots.size() - tail.size()) + dots + tail;
}

bool SDBatchRunning() { return gRun != nullptr; }

bool SDBatchStart(const std::string &root, bool subFolders, QSInt32 thumbs) {
  if (gRun) return false;
  gProgress.monitor = {
      28, ProgressBegin, ProgressEnd, ProgressSetDuration, ProgressSetValue, ProgressGetDuration, ProgressGetValue};
  gProgress.value = 0;
  // One, so that the bar starts at 0 of 1 until an operation sets its own duration.
  gProgress.duration = 1;
  gProgress.stop = false;
  gProgress.path.clear();
  gProgress.total = gProgress.number = 0;
  gProgress.updates = 0;
  if (!SDProgressMake(gSDMainWindow, StopPressed)) return false;
  auto run = std::make_unique<Run>();
  run->job.roots.push_back(root);
  run->job.noRecursion = !subFolders;
  run->job.thumbs = thumbs;
  // The whole tree is walked here, before the first file is handled, because the dialog shows the
  // total from the start. gRun is set afterwards, so the job counts as running once it is
  // complete.
  run->total = CountFiles(run->job);
  gRun = std::move(run);
  if (!gIdleCallable) gIdleCallable = SDCallable(reinterpret_cast<void *>(Idle));
  SD_VIEW(QVAppRegisterIdleProc)(reinterpret_cast<QVIdleProc>(gIdleCallable), nullptr, 0);
  SDProgressShow(true);
  return true;
}

void SDBatchIdleStep() {
  // A save that lets the viewer run its idle procedures does not start the
  // next file inside this one.
  static bool busy = false;
  if (!gRun || busy) return;
  // Clears the flag on every way out of the step, including the early returns through Finish; if
  // it stayed set, no later idle call would do anything.
  struct Busy {
    bool &flag;
    explicit Busy(bool &f) : flag(f) { flag = true; }
    ~Busy() { flag = false; }
  } hold(busy);
  Run &run = *gRun;
  if (gProgress.stop) return Finish();
  if (!run.walker) {
    auto root = std::find_if(run.job.roots.begin(), run.job.roots.end(),
                             [&](const std::string &r) { return !run.job.IsIn(run.done, r); });
    if (root == run.job.roots.end()) return Finish();
    run.walker = std::make_unique<Walker>(run.job, *root, 0, false);
    // Recorded as soon as the walk begins. The root remains in the job's list, so without this
    // entry it would be chosen again when its walker ends.
    run.done.insert(run.done.begin(), *root);
  }
  std::string file;
  // The end of a root uses up an idle call without handling a file; the next call picks another
  // root or finishes the job.
  if (!run.walker->Next(file)) {
    run.walker.reset();
    return;
  }
  ++run.count;
  gProgress.path = file;
  gProgress.total = run.total;
  gProgress.number = run.count;
  Update();
  OptimizeFile(file, reinterpret_cast<PDProgressMonitor>(&gProgress.monitor), nullptr, run.job.thumbs);
  // Fills the bar even when the file was skipped or failed, since neither case need have reported
  // any progress.
  ProgressSetValue(0x7fffffff, nullptr);
}

void SDBatchStop() { SDProgressPressStop(); }

void SDBatchUnload() {
  // Finish comes first because it unregisters the idle procedure through gIdleCallable, which is
  // forgotten below.
  if (gRun) Finish();
  SDProgressDestroy();
  gIdleCallable = nullptr;
  gEnumCallable = nullptr;
}

void SDBatchCommand() {
  // Checked before the chooser opens, so the user is not asked for a folder that SDBatchStart
  // would then refuse.
  if (gRun) return;
  std::string folder;
  bool subFolders = true;
  QSInt32 thumbs = SDThumbsLeave;
  if (!SDChooseFolder(gSDMainWindow, SDCurrentFolder(), folder, subFolders, thumbs) || folder.empty()) return;
  SDBatchStart(folder, subFolders, thumbs);
}
