#include "bobinalix/status.h"

namespace bobinalix {

// One switch for every code a run can end with: a code added without its
// case here stops the build (-Wswitch).
const char* status_message(StatusCode status) {
    switch (status) {
    case ERR_INPUT_OPEN:
        return "Erreur d'ouverture du fichier en entrée";
    case ERR_OUTPUT_OPEN:
        return "Erreur d'ouverture du fichier en sortie";
    case ERR_WAV_STRUCTURE:
        return "Erreur de structure du fichier .wav";
    case ERR_WAV_FORMAT:
        return "Erreur : format audio du fichier .wav non pris en charge";
    case ERR_SAME_EXTENSION:
        return "Erreur : même extension en entrée et en sortie";
    case ERR_SAME_FILE:
        return "Erreur : le fichier en sortie est le fichier en entrée";
    case ERR_OUTPUT_CHANGED:
        return "Erreur : le fichier en sortie a changé pendant la conversion";
    case ERR_OUTPUT_WRITE:
        return "Erreur d'écriture du fichier en sortie";
    case ERR_OUTPUT_TOO_LARGE:
        return "Erreur : fichier .k7 trop grand pour être converti en .wav";
    case ERR_OUT_OF_MEMORY:
        return "Erreur : mémoire insuffisante pour la conversion";
    case ERR_PREMATURE_END:
        return "Erreur fin prématurée du fichier à convertir";
    case ERR_NO_VALID_BLOCK:
        return "Erreur aucun bloc valide dans le fichier wav";
    case STATUS_OK:
    case STATUS_END_OF_DATA:
    case STATUS_CANCELLED:
    case STATUS_LAST:
        return nullptr;
    }
    return nullptr; // a value that is no code
}

} // namespace bobinalix
