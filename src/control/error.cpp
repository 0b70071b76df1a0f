// The German console texts of the error numbers, and the one way to raise one.
#include "tarvo/error.h"

namespace tarvo {

std::string errorMessage(int number) {
  switch (number) {
    case kIllegalCall:
      return "Unzulässiger Funktionsaufruf";
    case kOverflow:
      return "Überlauf";
    case kOutOfMemory:
      return "Speicherkapazität reicht nicht aus";
    case kSubscriptRange:
      return "Index außerhalb des Bereichs";
    case kDivisionByZero:
      return "Division durch Null";
    case kOutOfStringSpace:
      return "Platz für Zeichenkette nicht ausreichend";
    case kFileNotFound:
      return "Datei nicht gefunden";
    case kFileAlreadyOpen:
      return "Datei bereits geöffnet";
    case kFileExists:
      return "Datei existiert bereits";
    case kDiskFull:
      return "Diskette/Festplatte voll";
    case kPermissionDenied:
      return "Zugriff nicht gestattet";
    case kPathFileAccess:
      return "Pfad-/Datei-Zugriffsfehler";
    case kPathNotFound:
      return "Pfad nicht gefunden";
    default:
      return "Fehler " + std::to_string(number);
  }
}

void raise(int number, const char* where) {
  throw Error(number, where);
}

}  // namespace tarvo
