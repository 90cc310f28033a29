/*
 * Turns the command line into a MagnetrixOptions that main dispatches on, and holds the usage and
 * version texts. A table-driven scan reads the arguments from left to right: each known option
 * applies its row to the options, everything else is kept as a file name. The scan judges one
 * argument at a time; whether the options go together is settled afterwards by passes chained over
 * the result, each of which may change the action or replace the whole result with a usage error.
 * Errors travel as a value, with the action UsageError and a line of text, so nothing is printed
 * here.
 */
#include "console/options.h"

#include "common/shown_name.h"

namespace console {

using common::shown_name;

namespace {

constexpr char END_OF_OPTIONS[] = "--";
constexpr char VALUE_MARK = '=';

// A lone "-" counts as a file name, and so does an empty argument. Used on values as well as on
// arguments, so a value such as "-5" is taken for an option and refused.
bool is_option(const std::string& argument) {
    return argument.size() > 1 && argument[0] == '-';
}

// The line names what the user typed: its control characters are escaped.
MagnetrixOptions usage_error(const std::string& line) {
    // Starts from fresh options, so whatever was read before the error is dropped. The action set
    // here also makes with_check and with_rescue hand the error on unchanged, which keeps the
    // first message.
    MagnetrixOptions options;
    options.action = MagnetrixAction::UsageError;
    options.error = shown_name(line);
    return options;
}

// The result points into the table, so it is valid only as long as the table is. When two rows
// share a name, the first one wins.
const OptionRow* find_option(const std::vector<OptionRow>& table, const std::string& name) {
    for (const OptionRow& row : table) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

// Built once, on the first call, and kept until the program ends, so the rows that find_option
// points to stay valid. A row holds the option's name, whether it takes a value, and the function
// that applies it; that function returns true to end the scan at once.
const std::vector<OptionRow>& magnetrix_options() {
    static const std::vector<OptionRow> table = [] {
        std::vector<OptionRow> rows = {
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
            {"--rescue", false,
             [](MagnetrixOptions& options, const std::string&) {
                 // Only a flag for now: the action waits for with_rescue, since the files may come
                 // after the option.
                 options.rescue = true;
                 return false;
             }},
            {"--keep-damaged", false,
             [](MagnetrixOptions& options, const std::string&) {
                 options.keep_damaged = true;
                 return false;
             }},
            {"--report", true,
             [](MagnetrixOptions& options, const std::string& value) {
                 // The flag is kept apart from the path so that "--report=" with nothing behind it
                 // can be told from no --report at all. Given twice, the last path stands.
                 options.report = true;
                 options.report_path = value;
                 return false;
             }},
            {"--no-check", false,
             [](MagnetrixOptions& options, const std::string&) {
                 options.no_check = true;
                 return false;
             }},
            {"--merge", true,
             [](MagnetrixOptions& options, const std::string& value) {
                 options.merge = true;
                 options.merge_path = value;
                 return false;
             }},
            {"--open", false,
             [](MagnetrixOptions& options, const std::string&) {
                 options.open = true;
                 return false;
             }},
        };
        for (OptionRow& row : deck_option_rows()) {
            rows.push_back(std::move(row));
        }
        return rows;
    }();
    return table;
}

// True when the options ask for recordings to be read: the dialogue's or
// the named ones (not --help, --version or an error).
bool reads_recordings(const MagnetrixOptions& options) {
    return options.action == MagnetrixAction::Dialogue ||
           options.action == MagnetrixAction::ConvertFiles;
}

// --no-check goes with named recordings only: neither the dialogue nor the
// rescue checks its work against the rescue.
MagnetrixOptions with_check(MagnetrixOptions options) {
    if (!options.no_check || !reads_recordings(options)) {
        return options;
    }
    // Must be tested before the missing recording, so that "--no-check --rescue" alone is told
    // about the conflict and not about the files.
    if (options.rescue) {
        return usage_error("magnetrix : --no-check ne va pas avec --rescue");
    }
    if (options.action == MagnetrixAction::Dialogue) {
        return usage_error("magnetrix : --no-check attend au moins un enregistrement");
    }
    return options;
}

// The rescue's options go with --rescue, which needs a recording to read.
MagnetrixOptions with_rescue(MagnetrixOptions options) {
    if (!reads_recordings(options)) {
        return options;
    }
    if (!options.rescue) {
        // At least one of the three is set here, as rescue_option_named requires.
        if (options.keep_damaged || options.report || options.open) {
            return usage_error(std::string("magnetrix : ") + rescue_option_named(options) +
                               " ne va qu'avec --rescue ou --record");
        }
        if (options.merge) {
            return usage_error("magnetrix : --merge ne va qu'avec --rescue");
        }
        return options;
    }
    // "--report=" gets this far: the mark is at 8, the text after it is empty, and an empty value
    // is no option, so the scan accepts it. An empty argument after --report does the same.
    if (options.report && options.report_path.empty()) {
        return usage_error("magnetrix : valeur manquante pour --report");
    }
    if (options.merge && options.merge_path.empty()) {
        return usage_error("magnetrix : valeur manquante pour --merge");
    }
    if (options.files.empty()) {
        return usage_error("magnetrix : --rescue attend au moins un enregistrement");
    }
    // Set last, once the checks above have passed. From here on reads_recordings is false for
    // these options.
    options.action = MagnetrixAction::Rescue;
    return options;
}

} // namespace

// Names one option for an error line, the first of --keep-damaged, --report and --open that was
// given. --open is the fallback without a test, so call it only when one of the three is set.
const char* rescue_option_named(const MagnetrixOptions& options) {
    return options.keep_damaged ? "--keep-damaged" : options.report ? "--report" : "--open";
}

// Written by hand, not drawn from the option table: a new row, or a changed default such as 44100
// Hz or 5 s of silence, has to be repeated here. Goes to standard output for --help and to the
// error stream after a usage error.
const char USAGE[] =
    "Utilisation : magnetrix [[--no-check] FICHIER.wav...]\n"
    "              magnetrix --rescue [--keep-damaged] [--report RAPPORT.csv|.html] [--open]\n"
    "                        FICHIER.wav...\n"
    "              magnetrix --rescue --merge IMAGE.k7 [--keep-damaged]\n"
    "                        [--report RAPPORT.csv|.html] [--open] PRISE.wav...\n"
    "              magnetrix --record FICHIER.wav [--device NOM] [--rate HZ] [--channels 1|2]\n"
    "                        [--stop-after-silence S] [--keep-damaged]\n"
    "                        [--report RAPPORT.csv|.html] [--open]\n"
    "              magnetrix --play IMAGE.k7 [--device NOM]\n"
    "              magnetrix --list-devices\n"
    "\n"
    "Convertit des enregistrements de cassettes Hector (.wav) en images K7 (.k7).\n"
    "\n"
    "Sans FICHIER, magnetrix demande un nom ou un motif (* et ?) et convertit les\n"
    "enregistrements du dossier courant qui lui correspondent.\n"
    "Avec des FICHIERs, il les convertit dans l'ordre donne, sans question ni\n"
    "pause ; chaque image .k7 est ecrite a cote de son enregistrement, nommee\n"
    "d'apres lui jusqu'a son dernier point. Chaque enregistrement est ensuite\n"
    "relu comme le lit --rescue, et les blocs qui different sont signales.\n"
    "Avec --rescue, il lit chaque bloc entre ses signaux de synchronisation,\n"
    "garde dans NOM.k7 (le nom sans son extension) les blocs lus entiers et dit\n"
    "ou se trouvent les blocs abimes, pour enregistrer de nouveau ces passages.\n"
    "Avec --merge, les enregistrements sont des prises d'une meme cassette :\n"
    "IMAGE.k7 recoit les bons blocs de chacune, dans l'ordre de la cassette.\n"
    "Avec --record, il enregistre la cassette depuis l'entree de la carte son et la\n"
    "lit comme --rescue pendant qu'elle passe ; il s'arrete sur Entree, sur Ctrl+C\n"
    "ou apres un silence, puis ecrit FICHIER.wav et son image .k7.\n"
    "Avec --play, il joue l'image K7 sur la sortie de la carte son, pour un Hector.\n"
    "\n"
    "Options :\n"
    "  --help            affiche cette aide\n"
    "  --version         affiche la version\n"
    "  --rescue          lit les enregistrements d'une cassette abimee\n"
    "  --keep-damaged    avec --rescue ou --record, ecrit aussi les blocs abimes\n"
    "  --report FICHIER  avec --rescue ou --record, ecrit le rapport : une page\n"
    "                    (FICHIER.html) ou le tableau des blocs en CSV\n"
    "  --open            avec --rescue ou --record, ecrit la page (sans --report,\n"
    "                    NOM.html a cote du premier enregistrement, ou de IMAGE.k7\n"
    "                    avec --merge) et l'ouvre dans le navigateur\n"
    "  --merge IMAGE     avec --rescue, reunit les prises d'une cassette dans IMAGE\n"
    "  --no-check        sans --rescue, ne relit pas les enregistrements\n"
    "  --record FICHIER  enregistre depuis la carte son et decode en direct\n"
    "  --play IMAGE      joue une image K7 sur la carte son\n"
    "  --device NOM      avec --record ou --play, le peripherique audio\n"
    "  --list-devices    la liste des peripheriques audio\n"
    "  --rate HZ         avec --record, la frequence (44100 par defaut)\n"
    "  --channels N      avec --record, 1 (par defaut) ou 2 voies\n"
    "  --stop-after-silence S\n"
    "                    avec --record, arret apres S s de silence (5 ; 0 : jamais)\n"
    "  --                la suite n'est que des noms de fichiers\n"
    "\n"
    "Etat de sortie : 0 si chaque fichier .k7 a ete ecrit, 1 sinon (ou si la\n"
    "sortie standard n'a pu etre ecrite), 3 si la relecture trouve des blocs\n"
    "qui different, 2 pour une option inconnue ou un rapport refuse.\n"
    "Avec --rescue : 0 si tous les blocs sont OK,\n"
    "3 si certains sont abimes, 1 si rien n'a pu etre lu ou ecrit ; de meme avec\n"
    "--record. Avec --play : 0 si toute l'image a ete jouee, 1 sinon.\n";

std::string version_line() {
    return std::string("magnetrix ") + MAGNETRIX_VERSION + "\n";
}

// The scan alone, over the table it is given; it does not check that the options go together. It
// stops at the first error or at the first row that returns true, so "--help --foo" shows the help
// while "--foo --help" is an error when --foo is not in the table.
MagnetrixOptions parse_options(const std::vector<std::string>& arguments,
                               const std::vector<OptionRow>& table) {
    MagnetrixOptions options;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // After "--" even a name that starts with "-" is a file.
        if (options_ended || !is_option(argument)) {
            options.files.push_back(argument);
            continue;
        }
        if (argument == END_OF_OPTIONS) {
            options_ended = true;
            continue;
        }
        // Cuts at the first mark only: "--report=a=b.csv" gives the name "--report" and the value
        // "a=b.csv". Without a mark, find gives npos and substr keeps the whole argument as the
        // name.
        std::size_t mark = argument.find(VALUE_MARK);
        std::string name = argument.substr(0, mark);
        const OptionRow* row = find_option(table, name);
        // A value attached to an option that takes none, as in "--open=x", is refused like an
        // unknown option and shown whole.
        if (row == nullptr || (!row->takes_value && mark != std::string::npos)) {
            return usage_error("magnetrix : option inconnue : " + argument);
        }
        std::string value;
        if (mark != std::string::npos) {
            value = argument.substr(mark + 1);
        } else if (row->takes_value) {
            if (i + 1 == arguments.size()) {
                return usage_error("magnetrix : valeur manquante pour " + name);
            }
            // Steps past the value, so that the loop does not read it again as a file.
            value = arguments[++i];
        }
        // "--report --keep-damaged a.wav" forgot the report's name: the
        // option after it is never taken for one (a file whose name starts
        // with "-" is named ./-name).
        if (row->takes_value && is_option(value)) {
            return usage_error("magnetrix : valeur manquante pour " + name + " : " + value +
                               " est une option");
        }
        // --help and --version end here. The files named before them are dropped, and returning
        // now keeps the test below from turning the action into ConvertFiles.
        if (row->apply(options, value)) {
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
    // The order matters: with_rescue replaces the action with Rescue, which with_check lets
    // through untested, so running it first would let --no-check pass silently beside --rescue.
    return with_rescue(with_check(with_deck(parse_options(arguments, magnetrix_options()))));
}

} // namespace console
