#include "console/options.h"

namespace {

constexpr char kEndOfOptions[] = "--";
constexpr char kValueMark = '=';

bool is_option(const std::string& argument) {
    return argument.size() > 1 && argument[0] == '-';
}

MagnetrixOptions usage_error(const std::string& line) {
    MagnetrixOptions options;
    options.action = MagnetrixAction::UsageError;
    options.error = line;
    return options;
}

const OptionSpec* find_option(const std::vector<OptionSpec>& table, const std::string& name) {
    for (const OptionSpec& spec : table) {
        if (name == spec.name) {
            return &spec;
        }
    }
    return nullptr;
}

const std::vector<OptionSpec>& magnetrix_options() {
    static const std::vector<OptionSpec> table = {
        {"--help", false,
         [](MagnetrixOptions& options, const std::string&) {
             options.action = MagnetrixAction::ShowHelp;
             return true;
         }},
        {"--version", false,
         [](MagnetrixOptions& options, const std::string&) {
             options.action = MagnetrixAction::ShowVersion;
             return true;
         }},
    };
    return table;
}

} // namespace

const char kUsage[] =
    "Utilisation : magnetrix [FICHIER.wav...]\n"
    "\n"
    "Convertit des enregistrements de cassettes Hector (.wav) en images K7 (.k7).\n"
    "\n"
    "Sans FICHIER, magnetrix demande un nom ou un motif (* et ?) et convertit les\n"
    "enregistrements du dossier courant qui lui correspondent.\n"
    "Avec des FICHIERs, il les convertit dans l'ordre donne, sans question ni\n"
    "pause ; chaque image .k7 est ecrite a cote de son enregistrement, nommee\n"
    "d'apres lui jusqu'a son premier point.\n"
    "\n"
    "Options :\n"
    "  --help      affiche cette aide\n"
    "  --version   affiche la version\n"
    "  --          la suite n'est que des noms de fichiers\n"
    "\n"
    "Etat de sortie : 0 si chaque fichier .k7 a ete ecrit, 1 sinon,\n"
    "2 pour une option inconnue.\n";

std::string version_line() {
    return std::string("magnetrix ") + MAGNETRIX_VERSION + "\n";
}

MagnetrixOptions parse_options(const std::vector<std::string>& arguments,
                               const std::vector<OptionSpec>& table) {
    MagnetrixOptions options;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (options_ended || !is_option(argument)) {
            options.files.push_back(argument);
            continue;
        }
        if (argument == kEndOfOptions) {
            options_ended = true;
            continue;
        }
        std::size_t mark = argument.find(kValueMark);
        std::string name = argument.substr(0, mark);
        const OptionSpec* spec = find_option(table, name);
        if (spec == nullptr || (!spec->takes_value && mark != std::string::npos)) {
            return usage_error("magnetrix : option inconnue : " + argument);
        }
        std::string value;
        if (mark != std::string::npos) {
            value = argument.substr(mark + 1);
        } else if (spec->takes_value) {
            if (i + 1 == arguments.size()) {
                return usage_error("magnetrix : valeur manquante pour " + name);
            }
            value = arguments[++i];
        }
        if (spec->apply(options, value)) {
            options.files.clear();
            return options;
        }
    }
    if (!options.files.empty()) {
        options.action = MagnetrixAction::ConvertFiles;
    }
    return options;
}

MagnetrixOptions parse_options(const std::vector<std::string>& arguments) {
    return parse_options(arguments, magnetrix_options());
}
