%{
/*
 * gram.y
 * The SQL grammar: token stream into raw parse trees.
 *
 * An LALR(1) grammar for bison. The build writes the keyword token declarations and the
 * rules of the keyword categories into it from parser/kwlist.txt (the lines
 * "@keyword_tokens@" and "@keyword_rules@" below), and fails on any shift/reduce or
 * reduce/reduce conflict. The grammar reads tokens from the token filter (parser.cpp),
 * which gives it one token of extra look-ahead through the *_LOOKAHEAD tokens.
 *
 * Relies on: the node constructors of nodes/makefuncs and the grammar's own helpers
 * (gram_support.cpp). The actions consult no catalog and resolve no names.
 *
 * Invariants:
 *  - Every node, list and string is allocated in the memory context current when parsing
 * started; nothing is freed, so an ERROR at any point leaves only garbage in that
 * context. The parse stacks are allocated there too (YYMALLOC).
 *  - A symbol's location is the byte offset of its first token whose location is known,
 *    -1 for an empty production (YYLLOC_DEFAULT).
 *  - Keyword values point into the keyword list and are copied before a node keeps them.
 *
 * Statement families: queries; INSERT, UPDATE, DELETE and MERGE; session, transaction and
 * utility statements; tables, indexes, sequences and statistics; routines, types and
 * operators; schemas, views, rules, triggers, policies, extensions, foreign data,
 * publications, subscriptions, databases and tablespaces; privileges, roles and the
 * commands on objects of any kind.
 */
#include "norvex.h"

#include "catalog/qz_type.h"
#include "nodes/makefuncs.h"
#include "nodes/qz_list.h"
#include "nodes/value.h"
#include "parser/gramparse.h"
#include "parser/gram_support.h"
#include "parser/parser.h"
#include "storage/lockdefs.h"

#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wunused-label"

/* The location of a symbol: its first located part, or -1. */
#define YYLLOC_DEFAULT(Current, Rhs, N)                                      \
    do {                                                                     \
        (Current) = -1;                                                      \
        for (int yyloc_i_ = 1; yyloc_i_ <= (N); yyloc_i_++) {                \
            if ((Rhs)[yyloc_i_] >= 0) {                                      \
                (Current) = (Rhs)[yyloc_i_];                                 \
                break;                                                       \
            }                                                                \
        }                                                                    \
    } while (0)

/*
 * The parse stacks start with room for 200 entries on the C stack. When they are full,
 * growParseStacks doubles them, up to 10,000 entries, into one block taken from the memory
 * context (so that an ERROR thrown while they are in use leaks nothing), and frees the
 * block it replaces; raw_parser frees the last one. Beyond 10,000 entries the parse fails
 * with the syntax error "memory exhausted".
 */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
#define yyoverflow(message, ss, ssbytes, vs, vsbytes, ls, lsbytes, stacksize)   \
    growParseStacks(message, ss, ssbytes, vs, vsbytes, ls, lsbytes, stacksize, yyscanner)

static void growParseStacks(const char *message, void *states, size_t state_bytes,
                            void *values, size_t value_bytes, void *locations,
                            size_t location_bytes, ptrdiff_t *stacksize,
                            core_yyscan_t yyscanner);

#define parser_yyerror(msg) scanner_yyerror(msg, yyscanner)
#define parser_errposition(pos) scanner_errposition(pos, yyscanner)

static void base_yyerror(int *yylloc, core_yyscan_t yyscanner, const char *msg);
%}

%code requires {
#include "nodes/query_nodes.h"
#include "nodes/stmt_nodes.h"
#include "parser/gram_records.h"
#include "parser/scanner.h"
}

%define api.pure full
%define api.prefix {base_yy}
%define api.location.type {int}
%expect 0
%locations
%parse-param {core_yyscan_t yyscanner}
%lex-param {core_yyscan_t yyscanner}

%union
{
    TokenValue core_yystype; /* what the token filter delivers; must come first */
    int32 ival;
    char *str;
    const char *keyword;

    char chr;
    bool boolean;
    JoinKind jtype;
    DropBehaviorKind dbehavior;
    List *list;
    Node *node;
    ObjectKind objtype;
    TypeName *typnam;
    FunctionParameter *fun_param;
    ParameterModeKind fun_param_mode;
    ObjectWithArgs *objwithargs;
    DefElem *defelt;
    SortBy *sortby;
    WindowDef *windef;
    JoinExpr *jexpr;
    IndexElem *ielem;
    Alias *alias;
    RangeVar *range;
    IntoClause *into;
    WithClause *with;
    InferClause *infer;
    OnConflictClause *onconflict;
    A_Indices *aind;
    ResTarget *target;
    InsertStmt *istmt;
    VariableSetStmt *vsetstmt;
    MergeWhenClause *mergewhen;
    MergeMatchKind mergematch;
    ReturningClause *retclause;
    ReturningOptionKind retoptionkind;
    SelectLimit *selectlimit;
    SetQuantifier setquantifier;
    GroupClause *groupclause;
    JsonBehavior *jsbehavior;
    JsonFormat *jsformat;
    JsonValueExpr *jsvalueexpr;
    JsonOutput *jsoutput;
    JsonWrapperKind jswrapper;
    JsonQuotesKind jsquotes;
    JsonItemTypeKind jsitemtype;
    KeyActions *keyactions;
    KeyAction *keyaction;
    RoleSpec *rolespec;
    PrivilegeTarget *privtarget;
    AccessPriv *accesspriv;
}

%type <node> stmt toplevel_stmt
        CallStmt CheckPointStmt ClosePortalStmt ClusterStmt CommentStmt ConstraintsSetStmt
        CopyStmt DeallocateStmt DeclareCursorStmt DeleteStmt DiscardStmt DoStmt ExecuteStmt
        ExplainStmt ExplainableStmt FetchStmt InsertStmt ListenStmt LoadStmt LockStmt
        MergeStmt NotifyStmt PrepareStmt PreparableStmt ReindexStmt SecLabelStmt SelectStmt
        TransactionStmt TransactionStmtLegacy TruncateStmt UnlistenStmt UpdateStmt VacuumStmt
        AnalyzeStmt VariableResetStmt VariableSetStmt VariableShowStmt AlterSystemStmt
        PLExpression PLAssignStmt

%type <node> select_no_parens select_with_parens select_clause simple_select values_clause

%type <str> plassign_target
%type <list> stmtmulti
%type <ival> opt_lock lock_type cursor_options opt_hold
%type <boolean> opt_nowait opt_transaction_chain opt_restart_seqs
        opt_verbose opt_full opt_freeze opt_analyze opt_concurrently copy_from opt_program
        opt_asymmetric opt_ordinality opt_varying opt_timezone xml_indent_option
        xml_whitespace_option json_key_uniqueness_constraint_opt
        json_object_constructor_null_clause_opt json_array_constructor_null_clause_opt

%type <vsetstmt> generic_set set_rest set_rest_more generic_reset reset_rest
%type <node> var_value zone_value
%type <list> var_list
%type <str> var_name opt_encoding NonReservedWord NonReservedWord_or_Sconst iso_level
        opt_boolean_or_string

%type <list> transaction_mode_list transaction_mode_list_or_empty
%type <defelt> transaction_mode_item

%type <str> cursor_name file_name name attr_name param_name arg_name opt_single_name
        analyze_keyword comment_text security_label opt_provider
        opt_existing_window_name type_function_name unicode_normal_form
        extract_arg utility_option_name copy_file_name ColId ColLabel BareColLabel
        Sconst all_Op MathOp

%type <list> func_name qual_Op qual_all_Op subquery_Op any_operator
        any_name attrs opt_name_list name_list columnList opt_column_list
        qualified_name_list relation_expr_list from_clause from_list opt_collate
        target_list opt_target_list insert_column_list set_target_list set_clause_list
        set_clause sort_clause opt_sort_clause sortby_list distinct_clause opt_distinct_clause
        group_by_list window_clause window_definition_list opt_partition_clause
        expr_list func_arg_list func_arg_list_opt indirection opt_indirection
        opt_type_modifiers opt_array_bounds opt_interval interval_second type_list
        extract_list overlay_list position_list substr_list trim_list
        xml_attribute_list xml_attributes xml_namespace_list xmltable_column_list
        TableFuncElementList opt_col_def_list rowsfrom_list
        rowsfrom_item func_alias_clause cte_list using_clause
        for_locking_clause opt_for_locking_clause for_locking_items locked_rels_list
        when_clause_list array_expr_list execute_param_clause prep_type_clause
        utility_option_list copy_options copy_opt_list copy_generic_opt_list
        copy_generic_opt_arg_list dostmt_opt_list constraints_set_list
        opt_vacuum_relation_list vacuum_relation_list opt_reindex_option_list
        func_args func_args_list aggr_args aggr_args_list oper_argtypes
        merge_when_list merge_values_clause returning_with_clause returning_options
        index_params opt_qualified_name reloptions reloption_list
        json_name_and_value_list json_value_expr_list json_arguments
        json_passing_clause_opt json_behavior_clause_opt json_table_column_definition_list
        json_array_aggregate_order_by_clause_opt

%type <node> join_qual a_expr b_expr c_expr AexprConst columnref indirection_el opt_slice_bound
        func_expr func_application func_expr_windowless func_expr_common_subexpr
        json_aggregate_func case_expr case_arg case_default when_clause array_expr
        func_arg_expr where_clause where_or_current_clause having_clause
        select_limit_value select_offset_value select_fetch_first_value I_or_F_const
        filter_clause xml_root_version opt_xml_root_standalone xmlexists_argument
        xmltable_column_el xml_namespace_el xml_attribute_el table_ref
        func_table xmltable json_table tablesample_clause opt_repeatable_clause
        TableFuncElement opt_collate_clause group_by_item empty_grouping_set rollup_clause
        cube_clause grouping_sets_clause vacuum_relation
        utility_option_arg copy_generic_opt_arg NumericOnly
        copy_opt_item copy_generic_opt_elem dostmt_opt_item common_table_expr
        opt_search_clause opt_cycle_clause json_name_and_value json_table_column_definition
        json_table_column_path_clause_opt def_arg
        reloption_elem

%type <list> explicit_row implicit_row row
%type <ival> Iconst SignedIconst sub_type opt_asc_desc opt_nulls_order opt_materialized
        document_or_content opt_window_exclusion_clause first_or_next row_or_rows
        override_kind reindex_target_relation reindex_target_all
%type <windef> window_specification over_clause window_definition opt_frame_clause
        frame_extent frame_bound
%type <typnam> Typename SimpleTypename ConstTypename GenericType Numeric opt_float
        Bit ConstBit BitWithLength BitWithoutLength Character ConstCharacter
        CharacterWithLength CharacterWithoutLength ConstDatetime ConstInterval JsonType
        func_type
%type <str> character cluster_index_specification
%type <node> fetch_args for_locking_item
%type <ival> for_locking_strength opt_nowait_or_skip
%type <list> within_group_clause xmltable_column_option_list
%type <defelt> xmltable_column_option_el
%type <jtype> join_type
%type <jexpr> joined_table
%type <dbehavior> opt_drop_behavior
%type <objtype> object_type_any_name object_type_name object_type_name_on_any_name
        drop_type_name
%type <fun_param> func_arg aggr_arg
%type <fun_param_mode> arg_class
%type <objwithargs> function_with_argtypes aggregate_with_argtypes operator_with_argtypes
%type <defelt> utility_option_elem opt_binary copy_delimiter
%type <sortby> sortby
%type <alias> alias_clause opt_alias_clause opt_alias_clause_for_join_using
%type <range> qualified_name relation_expr extended_relation_expr relation_expr_opt_alias
        insert_target OptTempTableName
%type <into> into_clause
%type <with> with_clause opt_with_clause
%type <infer> opt_conf_expr
%type <onconflict> opt_on_conflict
%type <target> target_el set_target insert_column_item
%type <istmt> insert_rest
%type <mergewhen> merge_when_clause merge_update merge_delete merge_insert
%type <mergematch> merge_when_tgt_matched merge_when_tgt_not_matched
%type <node> opt_merge_when_condition
%type <retclause> returning_clause
%type <node> returning_option
%type <retoptionkind> returning_option_kind
%type <selectlimit> select_limit opt_select_limit limit_clause offset_clause
%type <setquantifier> set_quantifier
%type <groupclause> group_clause
%type <ielem> index_elem index_elem_options
%type <jsbehavior> json_behavior json_on_error_clause_opt
%type <ival> json_behavior_type
%type <jsformat> json_format_clause json_format_clause_opt
%type <jsvalueexpr> json_value_expr
%type <jsoutput> json_returning_clause_opt
%type <node> json_argument
%type <jswrapper> json_wrapper_behavior
%type <jsquotes> json_quotes_clause_opt
%type <jsitemtype> json_predicate_type_constraint
%type <str> json_table_path_name_opt
%type <keyword> unreserved_keyword type_func_name_keyword col_name_keyword reserved_keyword
        bare_label_keyword

/* Tables, indexes, sequences and statistics */
%type <node> CreateStmt CreateForeignTableStmt AlterTableStmt IndexStmt CreateSeqStmt
        AlterSeqStmt CreateAsStmt CreateMatViewStmt RefreshMatViewStmt CreateStatsStmt
        AlterStatsStmt AlterCompositeTypeStmt TableElement TypedTableElement columnDef
        columnOptions ColConstraint ColConstraintElem ConstraintAttr TableLikeClause
        TableConstraint ConstraintElem optionalPeriodName OptWhereClause OptPartitionSpec
        PartitionSpec part_elem PartitionBoundSpec partition_cmd index_partition_cmd
        alter_table_cmd alter_type_cmd alter_column_default alter_using set_statistics_value
        replica_identity stats_param generic_option_arg
%type <chr> OptTemp OptNoLog generated_when opt_virtual_or_stored key_match
%type <ival> TableLikeOptionList TableLikeOption ConstraintAttributeSpec ConstraintAttributeElem
        OnCommitOption
%type <boolean> opt_no_inherit opt_without_overlaps opt_unique opt_with_data
        opt_unique_null_treatment
%type <list> OptTableElementList OptTypedTableElementList TableElementList
        TypedTableElementList ColQualList opt_column_and_period_list opt_c_include
        ExclusionConstraintList ExclusionConstraintElem OptInherit part_params OptWith
        opt_definition hash_partbound alter_table_cmds alter_type_cmds
        alter_identity_column_option_list alter_generic_options alter_generic_option_list
        create_generic_options generic_option_list opt_include opt_reloptions OptSeqOptList
        OptParenthesizedSeqOptList SeqOptList stats_params role_list
%type <str> column_storage opt_column_storage column_compression opt_column_compression
        table_access_method_clause OptTableSpace OptConsTableSpace ExistingIndex
        set_access_method_name generic_option_name access_method_clause
%type <defelt> hash_partbound_elem alter_identity_column_option alter_generic_option_elem
        generic_option_elem SeqOptElem
%type <into> create_as_target create_mv_target
%type <keyactions> key_actions
%type <keyaction> key_update key_delete key_action
%type <rolespec> RoleSpec

/* Routines, types and operators */
%type <node> CreateFunctionStmt opt_routine_body routine_body_stmt ReturnStmt AlterFunctionStmt
        DefineStmt AlterEnumStmt AlterTypeStmt AlterOperatorStmt operator_def_arg
        CreateDomainStmt AlterDomainStmt DomainConstraint DomainConstraintElem
        CreateOpClassStmt opclass_item CreateOpFamilyStmt AlterOpFamilyStmt opclass_drop
        CreateCastStmt CreateTransformStmt CreateConversionStmt AlterCollationStmt
        CreatePLangStmt CreateAmStmt CreateAssertionStmt AlterTSDictionaryStmt
        AlterTSConfigurationStmt
%type <list> func_args_with_defaults func_args_with_defaults_list table_func_column_list
        opt_createfunc_opt_list createfunc_opt_list func_as transform_type_list
        routine_body_stmt_list alterfunc_opt_list definition def_list old_aggr_definition
        old_aggr_list OptTableFuncElementList opt_enum_val_list enum_val_list
        operator_def_list opclass_item_list opt_opfamily opclass_purpose opclass_drop_list
        transform_element_list opt_inline_handler validator_clause opt_validator
        any_name_list
%type <fun_param> func_arg_with_default table_func_column
%type <defelt> common_func_opt_item createfunc_opt_item def_elem old_aggr_elem
        operator_def_elem
%type <vsetstmt> FunctionSetResetClause
%type <boolean> opt_if_not_exists opt_default opt_trusted
%type <ival> cast_context
%type <chr> am_type

/* Schemas, views, rules, triggers, policies, extensions, foreign data, publications, databases */
%type <node> CreateSchemaStmt schema_stmt ViewStmt RuleStmt RuleActionStmt RuleActionStmtOrEmpty
        CreateTrigStmt TriggerTransition TriggerWhen TriggerFuncArg CreateEventTrigStmt
        AlterEventTrigStmt CreatePolicyStmt AlterPolicyStmt RowSecurityOptionalExpr
        RowSecurityOptionalWithCheck CreateExtensionStmt AlterExtensionStmt
        AlterExtensionContentsStmt CreateFdwStmt AlterFdwStmt CreateForeignServerStmt
        AlterForeignServerStmt CreateUserMappingStmt DropUserMappingStmt AlterUserMappingStmt
        ImportForeignSchemaStmt CreatePublicationStmt PublicationObjSpec AlterPublicationStmt
        CreateSubscriptionStmt AlterSubscriptionStmt DropSubscriptionStmt CreatedbStmt
        AlterDatabaseStmt AlterDatabaseSetStmt DropdbStmt CreateTableSpaceStmt
        DropTableSpaceStmt AlterTableSpaceOptionsStmt
%type <list> OptSchemaEltList RuleActionList RuleActionMulti TriggerEvents TriggerOneEvent
        TriggerReferencing TriggerTransitions TriggerFuncArgs event_trigger_when_list
        event_trigger_value_list RowSecurityDefaultToRole RowSecurityOptionalToRole
        create_extension_opt_list alter_extension_opt_list fdw_options opt_fdw_options
        handler_name import_qualification pub_obj_list createdb_opt_list createdb_opt_items
        drop_option_list
%type <ival> opt_check_option event TriggerActionTime add_drop
%type <boolean> opt_instead opt_or_replace TransitionOldOrNew TransitionRowOrTable
        TriggerForSpec TriggerForType RowSecurityDefaultPermissive
%type <chr> enable_trigger
%type <str> RowSecurityDefaultForCmd row_security_cmd opt_type foreign_server_version
        opt_foreign_server_version createdb_opt_name
%type <defelt> event_trigger_when_item create_extension_opt_item alter_extension_opt_item
        fdw_option createdb_opt_item drop_option
%type <range> OptConstrFromTable
%type <rolespec> auth_ident OptTableSpaceOwner
%type <vsetstmt> SetResetClause

/* Privileges, roles and generic object commands */
%type <node> GrantStmt RevokeStmt GrantRoleStmt RevokeRoleStmt AlterDefaultPrivilegesStmt
        DefACLAction CreateRoleStmt AlterRoleStmt AlterRoleSetStmt DropRoleStmt DropStmt
        DropOwnedStmt ReassignOwnedStmt RenameStmt AlterObjectDependsStmt AlterObjectSchemaStmt
        AlterOwnerStmt grant_role_opt_value
%type <list> privileges privilege_list parameter_name_list NumericOnly_list grantee_list
        grant_role_opt_list DefACLOptionList OptRoleList AlterOptRoleList type_name_list
        function_with_argtypes_list aggregate_with_argtypes_list operator_with_argtypes_list
%type <accesspriv> privilege
%type <privtarget> privilege_target
%type <str> parameter_name RoleId opt_in_database
%type <rolespec> grantee opt_granted_by
%type <boolean> opt_grant_grant_option opt_if_exists opt_no
%type <defelt> grant_role_opt DefACLOption RoleOptionElem AlterOptRoleElem CreateOptRoleElem
%type <ival> defacl_privilege_target

/* Tokens of the scanner other than keywords; single characters stand for themselves. */
%token <str> IDENTIFIER UNICODE_IDENTIFIER FLOAT_LITERAL STRING_LITERAL UNICODE_STRING_LITERAL
        BIT_STRING_LITERAL HEX_STRING_LITERAL GENERIC_OPERATOR
%token <ival> INTEGER_LITERAL PARAM_NUMBER
%token TYPECAST_OP DOUBLE_DOT ASSIGN_OP ARROW_OP LE_OP GE_OP NE_OP

@keyword_tokens@

/* Tokens the filter puts in place of a keyword when the next token calls for it. */
%token FORMAT_LOOKAHEAD NOT_LOOKAHEAD NULLS_LOOKAHEAD WITH_LOOKAHEAD WITHOUT_LOOKAHEAD

/* The first token of the non-default parse modes. */
%token START_TYPE_NAME START_PL_EXPRESSION START_PL_ASSIGN1 START_PL_ASSIGN2 START_PL_ASSIGN3

/* The precedence level of unary minus and plus; never a token of the input. */
%token UMINUS

/*
 * Precedence, loosest first. Besides the operators, a few keywords get a level of their
 * own so that the conflicts they would cause are settled in one stated direction:
 *  - SET is below everything: after an UPDATE target, SET starts the SET clause rather
 * than naming an alias.
 *  - UNBOUNDED and NESTED are below the keywords that may follow them (PRECEDING,
 * FOLLOWING, PATH): "UNBOUNDED PRECEDING" and "NESTED PATH" are read as phrases, not as
 * a name followed by a keyword.
 *  - IDENTIFIER and the keywords on its line are below the generic operators: an empty
 * window name (at the generic-operator level) gives way to PARTITION, RANGE, ROWS and
 * GROUPS starting their clauses; CUBE and ROLLUP before "(" start grouping sets; KEYS,
 * OBJECT, SCALAR, VALUE, WITH, WITHOUT and PATH continue the JSON phrases they belong to.
 */
%nonassoc SET
%left UNION EXCEPT
%left INTERSECT
%left OR
%left AND
%right NOT
%nonassoc IS ISNULL NOTNULL
%nonassoc '<' '>' '=' LE_OP GE_OP NE_OP
%nonassoc BETWEEN IN_P LIKE ILIKE SIMILAR NOT_LOOKAHEAD
%nonassoc ESCAPE
%nonassoc UNBOUNDED NESTED
%nonassoc IDENTIFIER PARTITION RANGE ROWS GROUPS PRECEDING FOLLOWING CUBE ROLLUP
          KEYS OBJECT_P SCALAR VALUE_P WITH WITHOUT PATH
%left GENERIC_OPERATOR OPERATOR
%left '+' '-'
%left '*' '/' '%'
%left '^'
%left AT
%left COLLATE
%right UMINUS
%left '[' ']'
%left '(' ')'
%left TYPECAST_OP
%left '.'
/* Joins bind left to right, tighter than anything that may surround a table reference. */
%left JOIN CROSS LEFT FULL RIGHT INNER_P NATURAL

%%

/*
 * The parse modes: raw_parser injects a start token for every mode but the default one.
 */
parse_toplevel:
            stmtmulti
                {
                    qz_yyget_extra(yyscanner)->parsetree = $1;
                    (void) yynerrs;
                }
            | START_TYPE_NAME Typename
                {
                    qz_yyget_extra(yyscanner)->parsetree = list_make1($2);
                }
            | START_PL_EXPRESSION PLExpression
                {
                    qz_yyget_extra(yyscanner)->parsetree = list_make1(makeRawStatement($2, @2));
                }
            | START_PL_ASSIGN1 PLAssignStmt
                {
                    PLAssignStmt *n = (PLAssignStmt *) $2;

                    n->nnames = 1;
                    qz_yyget_extra(yyscanner)->parsetree = list_make1(makeRawStatement((Node *) n, @2));
                }
            | START_PL_ASSIGN2 PLAssignStmt
                {
                    PLAssignStmt *n = (PLAssignStmt *) $2;

                    n->nnames = 2;
                    qz_yyget_extra(yyscanner)->parsetree = list_make1(makeRawStatement((Node *) n, @2));
                }
            | START_PL_ASSIGN3 PLAssignStmt
                {
                    PLAssignStmt *n = (PLAssignStmt *) $2;

                    n->nnames = 3;
                    qz_yyget_extra(yyscanner)->parsetree = list_make1(makeRawStatement((Node *) n, @2));
                }
        ;

/*
 * Statements separated by semicolons; an empty statement adds nothing. A statement's length
 * is set when its semicolon is reduced; the last statement of a string without a final
 * semicolon keeps length 0 (up to the end).
 */
stmtmulti:
            stmtmulti ';' toplevel_stmt
                {
                    if ($1 != NIL)
                        setRawStatementEnd((RawStmt *) llast($1), @2);
                    if ($3 != nullptr)
                        $$ = lappend($1, makeRawStatement($3, @3));
                    else
                        $$ = $1;
                }
            | toplevel_stmt
                {
                    if ($1 != nullptr)
                        $$ = list_make1(makeRawStatement($1, @1));
                    else
                        $$ = NIL;
                }
        ;

/* BEGIN and END are transaction statements only at top level. */
toplevel_stmt:
            stmt
            | TransactionStmtLegacy
        ;

stmt:
            AlterCollationStmt
            | AlterCompositeTypeStmt
            | AlterDefaultPrivilegesStmt
            | AlterObjectDependsStmt
            | AlterObjectSchemaStmt
            | AlterOwnerStmt
            | AlterRoleSetStmt
            | AlterRoleStmt
            | AlterDomainStmt
            | AlterEnumStmt
            | AlterFunctionStmt
            | AlterOpFamilyStmt
            | AlterOperatorStmt
            | AlterTSConfigurationStmt
            | AlterTSDictionaryStmt
            | AlterTypeStmt
            | AlterSeqStmt
            | AlterStatsStmt
            | AlterDatabaseSetStmt
            | AlterDatabaseStmt
            | AlterEventTrigStmt
            | AlterExtensionContentsStmt
            | AlterExtensionStmt
            | AlterFdwStmt
            | AlterForeignServerStmt
            | AlterPolicyStmt
            | AlterPublicationStmt
            | AlterSubscriptionStmt
            | AlterSystemStmt
            | AlterTableSpaceOptionsStmt
            | AlterTableStmt
            | AlterUserMappingStmt
            | CreateAmStmt
            | CreateRoleStmt
            | DropOwnedStmt
            | DropRoleStmt
            | DropStmt
            | GrantRoleStmt
            | GrantStmt
            | ReassignOwnedStmt
            | RenameStmt
            | RevokeRoleStmt
            | RevokeStmt
            | CreateAsStmt
            | CreateAssertionStmt
            | CreateCastStmt
            | CreateConversionStmt
            | CreateDomainStmt
            | CreateFunctionStmt
            | CreateOpClassStmt
            | CreateOpFamilyStmt
            | CreatePLangStmt
            | CreateTransformStmt
            | DefineStmt
            | CreateEventTrigStmt
            | CreateExtensionStmt
            | CreateFdwStmt
            | CreateForeignServerStmt
            | CreateForeignTableStmt
            | CreatePolicyStmt
            | CreatePublicationStmt
            | CreateSchemaStmt
            | CreateSubscriptionStmt
            | CreateTableSpaceStmt
            | CreateTrigStmt
            | CreateUserMappingStmt
            | CreatedbStmt
            | DropSubscriptionStmt
            | DropTableSpaceStmt
            | DropUserMappingStmt
            | DropdbStmt
            | ImportForeignSchemaStmt
            | RuleStmt
            | ViewStmt
            | CreateMatViewStmt
            | CreateSeqStmt
            | CreateStatsStmt
            | CreateStmt
            | IndexStmt
            | RefreshMatViewStmt
            | AnalyzeStmt
            | CallStmt
            | CheckPointStmt
            | ClosePortalStmt
            | ClusterStmt
            | CommentStmt
            | ConstraintsSetStmt
            | CopyStmt
            | DeallocateStmt
            | DeclareCursorStmt
            | DeleteStmt
            | DiscardStmt
            | DoStmt
            | ExecuteStmt
            | ExplainStmt
            | FetchStmt
            | InsertStmt
            | ListenStmt
            | LoadStmt
            | LockStmt
            | MergeStmt
            | NotifyStmt
            | PrepareStmt
            | ReindexStmt
            | SecLabelStmt
            | SelectStmt
            | TransactionStmt
            | TruncateStmt
            | UnlistenStmt
            | UpdateStmt
            | VacuumStmt
            | VariableResetStmt
            | VariableSetStmt
            | VariableShowStmt
            | /* EMPTY */
                { $$ = nullptr; }
        ;

/*
 * The procedural-language forms: an expression is the body of a SELECT without the word
 * SELECT; an assignment is a target, ":=" or "=", and such an expression.
 */
PLExpression:
            opt_distinct_clause opt_target_list from_clause where_clause group_clause
            having_clause window_clause opt_sort_clause opt_select_limit opt_for_locking_clause
                {
                    SelectStmt *n = makeNode(SelectStmt);

                    n->distinctClause = $1;
                    n->targetList = $2;
                    n->fromClause = $3;
                    n->whereClause = $4;
                    n->groupClause = $5->list;
                    n->groupDistinct = $5->distinct;
                    n->havingClause = $6;
                    n->windowClause = $7;
                    insertSelectOptions(n, $8, $10, $9, nullptr, yyscanner);
                    $$ = (Node *) n;
                }
        ;

PLAssignStmt:
            plassign_target opt_indirection plassign_equals PLExpression
                {
                    PLAssignStmt *n = makeNode(PLAssignStmt);

                    n->name = $1;
                    n->indirection = checkIndirection($2, yyscanner);
                    /* nnames is set by the start rule */
                    n->val = (SelectStmt *) $4;
                    n->location = @1;
                    $$ = (Node *) n;
                }
        ;

plassign_target:
            ColId                               { $$ = $1; }
            | PARAM_NUMBER                      { $$ = psprintf("$%d", $1); }
        ;

plassign_equals:
            ASSIGN_OP
            | '='
        ;

/*****************************************************************************
 * Transactions
 *****************************************************************************/

TransactionStmt:
            ABORT opt_transaction opt_transaction_chain
                { $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK, NIL, nullptr, nullptr, $3, -1); }
            | START TRANSACTION transaction_mode_list_or_empty
                { $$ = makeTransactionStmt(TRANS_STMT_START, $3, nullptr, nullptr, false, -1); }
            | COMMIT opt_transaction opt_transaction_chain
                { $$ = makeTransactionStmt(TRANS_STMT_COMMIT, NIL, nullptr, nullptr, $3, -1); }
            | ROLLBACK opt_transaction opt_transaction_chain
                { $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK, NIL, nullptr, nullptr, $3, -1); }
            | SAVEPOINT ColId
                { $$ = makeTransactionStmt(TRANS_STMT_SAVEPOINT, NIL, $2, nullptr, false, @2); }
            | RELEASE SAVEPOINT ColId
                { $$ = makeTransactionStmt(TRANS_STMT_RELEASE, NIL, $3, nullptr, false, @3); }
            | RELEASE ColId
                { $$ = makeTransactionStmt(TRANS_STMT_RELEASE, NIL, $2, nullptr, false, @2); }
            | ROLLBACK opt_transaction TO SAVEPOINT ColId
                { $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK_TO, NIL, $5, nullptr, false, @5); }
            | ROLLBACK opt_transaction TO ColId
                { $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK_TO, NIL, $4, nullptr, false, @4); }
            | PREPARE TRANSACTION Sconst
                { $$ = makeTransactionStmt(TRANS_STMT_PREPARE, NIL, nullptr, $3, false, @3); }
            | COMMIT PREPARED Sconst
                { $$ = makeTransactionStmt(TRANS_STMT_COMMIT_PREPARED, NIL, nullptr, $3, false, @3); }
            | ROLLBACK PREPARED Sconst
                { $$ = makeTransactionStmt(TRANS_STMT_ROLLBACK_PREPARED, NIL, nullptr, $3, false, @3); }
        ;

TransactionStmtLegacy:
            BEGIN_P opt_transaction transaction_mode_list_or_empty
                { $$ = makeTransactionStmt(TRANS_STMT_BEGIN, $3, nullptr, nullptr, false, -1); }
            | END_P opt_transaction opt_transaction_chain
                { $$ = makeTransactionStmt(TRANS_STMT_COMMIT, NIL, nullptr, nullptr, $3, -1); }
        ;

opt_transaction:
            WORK
            | TRANSACTION
            | /* EMPTY */
        ;

transaction_mode_item:
            ISOLATION LEVEL iso_level
                { $$ = makeDefElem((char *) "transaction_isolation", (Node *) makeStringConst($3, @3), @1); }
            | READ ONLY
                { $$ = makeDefElem((char *) "transaction_read_only", (Node *) makeIntegerConstant(true, @1), @1); }
            | READ WRITE
                { $$ = makeDefElem((char *) "transaction_read_only", (Node *) makeIntegerConstant(false, @1), @1); }
            | DEFERRABLE
                { $$ = makeDefElem((char *) "transaction_deferrable", (Node *) makeIntegerConstant(true, @1), @1); }
            | NOT DEFERRABLE
                { $$ = makeDefElem((char *) "transaction_deferrable", (Node *) makeIntegerConstant(false, @1), @1); }
        ;

/* Modes are separated by commas or by blanks alone. */
transaction_mode_list:
            transaction_mode_item                           { $$ = list_make1($1); }
            | transaction_mode_list ',' transaction_mode_item { $$ = lappend($1, $3); }
            | transaction_mode_list transaction_mode_item   { $$ = lappend($1, $2); }
        ;

transaction_mode_list_or_empty:
            transaction_mode_list
            | /* EMPTY */                       { $$ = NIL; }
        ;

opt_transaction_chain:
            AND CHAIN                           { $$ = true; }
            | AND NO CHAIN                      { $$ = false; }
            | /* EMPTY */                       { $$ = false; }
        ;

iso_level:
            READ UNCOMMITTED                    { $$ = (char *) "read uncommitted"; }
            | READ COMMITTED                    { $$ = (char *) "read committed"; }
            | REPEATABLE READ                   { $$ = (char *) "repeatable read"; }
            | SERIALIZABLE                      { $$ = (char *) "serializable"; }
        ;

/*****************************************************************************
 * SET, RESET, SHOW, ALTER SYSTEM
 *****************************************************************************/

VariableSetStmt:
            SET set_rest
                {
                    $2->is_local = false;
                    $$ = (Node *) $2;
                }
            | SET LOCAL set_rest
                {
                    $3->is_local = true;
                    $$ = (Node *) $3;
                }
            | SET SESSION set_rest
                {
                    $3->is_local = false;
                    $$ = (Node *) $3;
                }
        ;

set_rest:
            TRANSACTION transaction_mode_list
                { $$ = makeVariableSet(VAR_SET_MULTI, (char *) "TRANSACTION", $2, -1); }
            | SESSION CHARACTERISTICS AS TRANSACTION transaction_mode_list
                { $$ = makeVariableSet(VAR_SET_MULTI, (char *) "SESSION CHARACTERISTICS", $5, -1); }
            | set_rest_more
        ;

generic_set:
            var_name TO var_list
                { $$ = makeVariableSet(VAR_SET_VALUE, $1, $3, @3); }
            | var_name '=' var_list
                { $$ = makeVariableSet(VAR_SET_VALUE, $1, $3, @3); }
            | var_name TO DEFAULT
                { $$ = makeVariableSet(VAR_SET_DEFAULT, $1, NIL, -1); }
            | var_name '=' DEFAULT
                { $$ = makeVariableSet(VAR_SET_DEFAULT, $1, NIL, -1); }
        ;

set_rest_more:
            generic_set
            | var_name FROM CURRENT_P
                { $$ = makeVariableSet(VAR_SET_CURRENT, $1, NIL, -1); }
            | TIME ZONE zone_value
                {
                    if ($3 != nullptr)
                        $$ = makeVariableSet(VAR_SET_VALUE, (char *) "timezone", list_make1($3), -1);
                    else
                        $$ = makeVariableSet(VAR_SET_DEFAULT, (char *) "timezone", NIL, -1);
                    $$->jumble_args = true;
                }
            | CATALOG_P Sconst
                {
                    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("current database cannot be changed"),
                            parser_errposition(@2));
                    $$ = nullptr;
                }
            | SCHEMA Sconst
                { $$ = makeVariableSet(VAR_SET_VALUE, (char *) "search_path", list_make1(makeStringConst($2, @2)), @2); }
            | NAMES opt_encoding
                {
                    if ($2 != nullptr)
                        $$ = makeVariableSet(VAR_SET_VALUE, (char *) "client_encoding", list_make1(makeStringConst($2, @2)), @2);
                    else
                        $$ = makeVariableSet(VAR_SET_DEFAULT, (char *) "client_encoding", NIL, -1);
                }
            | ROLE NonReservedWord_or_Sconst
                { $$ = makeVariableSet(VAR_SET_VALUE, (char *) "role", list_make1(makeStringConst($2, @2)), @2); }
            | SESSION AUTHORIZATION NonReservedWord_or_Sconst
                { $$ = makeVariableSet(VAR_SET_VALUE, (char *) "session_authorization", list_make1(makeStringConst($3, @3)), @3); }
            | SESSION AUTHORIZATION DEFAULT
                { $$ = makeVariableSet(VAR_SET_DEFAULT, (char *) "session_authorization", NIL, -1); }
            | XML_P OPTION document_or_content
                {
                    const char *option = $3 == XMLOPTION_DOCUMENT ? "DOCUMENT" : "CONTENT";

                    $$ = makeVariableSet(VAR_SET_VALUE, (char *) "xmloption", list_make1(makeStringConst((char *) option, @3)), -1);
                    $$->jumble_args = true;
                }
            | TRANSACTION SNAPSHOT Sconst
                { $$ = makeVariableSet(VAR_SET_MULTI, (char *) "TRANSACTION SNAPSHOT", list_make1(makeStringConst($3, @3)), @3); }
        ;

/* A setting name; further ".part" pieces are joined with dots. */
var_name:
            ColId                               { $$ = $1; }
            | var_name '.' ColId                { $$ = psprintf("%s.%s", $1, $3); }
        ;

var_list:
            var_value                           { $$ = list_make1($1); }
            | var_list ',' var_value            { $$ = lappend($1, $3); }
        ;

var_value:
            opt_boolean_or_string               { $$ = (Node *) makeStringConst($1, @1); }
            | NumericOnly                       { $$ = makeValueConstant($1, @1); }
        ;


opt_boolean_or_string:
            TRUE_P                              { $$ = (char *) "true"; }
            | FALSE_P                           { $$ = (char *) "false"; }
            | ON                                { $$ = (char *) "on"; }
            | NonReservedWord_or_Sconst
        ;

/*
 * A time zone: a string or a name, a signed number, an interval literal with an HOUR or
 * HOUR TO MINUTE qualifier, or DEFAULT and LOCAL (null: the default).
 */
zone_value:
            Sconst                              { $$ = (Node *) makeStringConst($1, @1); }
            | IDENTIFIER                        { $$ = (Node *) makeStringConst($1, @1); }
            | ConstInterval Sconst opt_interval
                {
                    TypeName *t = $1;

                    if ($3 != NIL) {
                        A_Const *n = (A_Const *) linitial($3);

                        if ((n->val.ival.intval & ~(INTERVAL_MASK_HOUR | INTERVAL_MASK_MINUTE)) != 0)
                            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                    errmsg("time zone interval must be HOUR or HOUR TO MINUTE"),
                                    parser_errposition(@3));
                    }
                    t->typmods = $3;
                    $$ = makeStringCastConstant($2, @2, t);
                }
            | ConstInterval '(' Iconst ')' Sconst
                {
                    TypeName *t = $1;

                    t->typmods = list_make2(makeIntegerConstant(INTERVAL_FULL_RANGE, -1),
                                            makeIntegerConstant($3, @3));
                    $$ = makeStringCastConstant($5, @5, t);
                }
            | NumericOnly                       { $$ = makeValueConstant($1, @1); }
            | DEFAULT                           { $$ = nullptr; }
            | LOCAL                             { $$ = nullptr; }
        ;

opt_encoding:
            Sconst                              { $$ = $1; }
            | DEFAULT                           { $$ = nullptr; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

NonReservedWord_or_Sconst:
            NonReservedWord                     { $$ = $1; }
            | Sconst                            { $$ = $1; }
        ;

VariableResetStmt:
            RESET reset_rest                    { $$ = (Node *) $2; }
        ;

reset_rest:
            generic_reset                       { $$ = $1; }
            | TIME ZONE
                { $$ = makeVariableSet(VAR_RESET, (char *) "timezone", NIL, -1); }
            | TRANSACTION ISOLATION LEVEL
                { $$ = makeVariableSet(VAR_RESET, (char *) "transaction_isolation", NIL, -1); }
            | SESSION AUTHORIZATION
                { $$ = makeVariableSet(VAR_RESET, (char *) "session_authorization", NIL, -1); }
        ;

generic_reset:
            var_name
                { $$ = makeVariableSet(VAR_RESET, $1, NIL, -1); }
            | ALL
                { $$ = makeVariableSet(VAR_RESET_ALL, nullptr, NIL, -1); }
        ;

VariableShowStmt:
            SHOW var_name                       { $$ = makeVariableShow($2); }
            | SHOW TIME ZONE                    { $$ = makeVariableShow((char *) "timezone"); }
            | SHOW TRANSACTION ISOLATION LEVEL  { $$ = makeVariableShow((char *) "transaction_isolation"); }
            | SHOW SESSION AUTHORIZATION        { $$ = makeVariableShow((char *) "session_authorization"); }
            | SHOW ALL                          { $$ = makeVariableShow((char *) "all"); }
        ;

AlterSystemStmt:
            ALTER SYSTEM_P SET generic_set
                {
                    AlterSystemStmt *n = makeNode(AlterSystemStmt);

                    n->setstmt = $4;
                    $$ = (Node *) n;
                }
            | ALTER SYSTEM_P RESET generic_reset
                {
                    AlterSystemStmt *n = makeNode(AlterSystemStmt);

                    n->setstmt = $4;
                    $$ = (Node *) n;
                }
        ;

ConstraintsSetStmt:
            SET CONSTRAINTS constraints_set_list DEFERRED
                {
                    ConstraintsSetStmt *n = makeNode(ConstraintsSetStmt);

                    n->constraints = $3;
                    n->deferred = true;
                    $$ = (Node *) n;
                }
            | SET CONSTRAINTS constraints_set_list IMMEDIATE
                {
                    ConstraintsSetStmt *n = makeNode(ConstraintsSetStmt);

                    n->constraints = $3;
                    n->deferred = false;
                    $$ = (Node *) n;
                }
        ;

constraints_set_list:
            ALL                                 { $$ = NIL; }
            | qualified_name_list               { $$ = $1; }
        ;

DiscardStmt:
            DISCARD ALL                         { $$ = makeDiscard(DISCARD_ALL); }
            | DISCARD TEMP                      { $$ = makeDiscard(DISCARD_TEMP); }
            | DISCARD TEMPORARY                 { $$ = makeDiscard(DISCARD_TEMP); }
            | DISCARD SEQUENCES                 { $$ = makeDiscard(DISCARD_SEQUENCES); }
            | DISCARD PLANS                     { $$ = makeDiscard(DISCARD_PLANS); }
        ;

CheckPointStmt:
            CHECKPOINT                          { $$ = (Node *) makeNode(CheckpointStmt); }
        ;

LoadStmt:
            LOAD file_name
                {
                    LoadStmt *n = makeNode(LoadStmt);

                    n->filename = $2;
                    $$ = (Node *) n;
                }
        ;

ListenStmt:
            LISTEN ColId
                {
                    ListenStmt *n = makeNode(ListenStmt);

                    n->conditionname = $2;
                    $$ = (Node *) n;
                }
        ;

UnlistenStmt:
            UNLISTEN ColId
                {
                    UnlistenStmt *n = makeNode(UnlistenStmt);

                    n->conditionname = $2;
                    $$ = (Node *) n;
                }
            | UNLISTEN '*'
                {
                    UnlistenStmt *n = makeNode(UnlistenStmt);

                    n->conditionname = nullptr;
                    $$ = (Node *) n;
                }
        ;

NotifyStmt:
            NOTIFY ColId
                {
                    NotifyStmt *n = makeNode(NotifyStmt);

                    n->conditionname = $2;
                    n->payload = nullptr;
                    $$ = (Node *) n;
                }
            | NOTIFY ColId ',' Sconst
                {
                    NotifyStmt *n = makeNode(NotifyStmt);

                    n->conditionname = $2;
                    n->payload = $4;
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * COPY
 *****************************************************************************/

CopyStmt:
            COPY opt_binary qualified_name opt_column_list copy_from opt_program
            copy_file_name copy_delimiter opt_with copy_options where_clause
                {
                    CopyStmt *n = makeNode(CopyStmt);

                    n->relation = $3;
                    n->query = nullptr;
                    n->attlist = $4;
                    n->is_from = $5;
                    n->is_program = $6;
                    n->filename = $7;
                    n->whereClause = $11;

                    if (n->is_program && n->filename == nullptr)
                        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("STDIN/STDOUT not allowed with PROGRAM"),
                                parser_errposition(@7));
                    if (!n->is_from && n->whereClause != nullptr)
                        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("WHERE clause not allowed with COPY TO"),
                                parser_errposition(@11));

                    n->options = NIL;
                    if ($2 != nullptr)
                        n->options = lappend(n->options, $2);
                    if ($8 != nullptr)
                        n->options = lappend(n->options, $8);
                    if ($10 != NIL)
                        n->options = list_concat(n->options, $10);
                    $$ = (Node *) n;
                }
            | COPY '(' PreparableStmt ')' TO opt_program copy_file_name opt_with copy_options
                {
                    CopyStmt *n = makeNode(CopyStmt);

                    n->relation = nullptr;
                    n->query = $3;
                    n->attlist = NIL;
                    n->is_from = false;
                    n->is_program = $6;
                    n->filename = $7;
                    n->options = $9;

                    if (n->is_program && n->filename == nullptr)
                        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("STDIN/STDOUT not allowed with PROGRAM"),
                                parser_errposition(@7));
                    $$ = (Node *) n;
                }
        ;

copy_from:
            FROM                                { $$ = true; }
            | TO                                { $$ = false; }
        ;

opt_program:
            PROGRAM                             { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

/* A file name; null for STDIN and STDOUT. */
copy_file_name:
            Sconst                              { $$ = $1; }
            | STDIN                             { $$ = nullptr; }
            | STDOUT                            { $$ = nullptr; }
        ;

copy_options:
            copy_opt_list                       { $$ = $1; }
            | '(' copy_generic_opt_list ')'     { $$ = $2; }
        ;

/* The keyword form of the options. */
copy_opt_list:
            copy_opt_list copy_opt_item         { $$ = lappend($1, $2); }
            | /* EMPTY */                       { $$ = NIL; }
        ;

copy_opt_item:
            BINARY
                { $$ = (Node *) makeDefElem((char *) "format", (Node *) makeString((char *) "binary"), @1); }
            | FREEZE
                { $$ = (Node *) makeDefElem((char *) "freeze", (Node *) makeBoolean(true), @1); }
            | DELIMITER opt_as Sconst
                { $$ = (Node *) makeDefElem((char *) "delimiter", (Node *) makeString($3), @1); }
            | NULL_P opt_as Sconst
                { $$ = (Node *) makeDefElem((char *) "null", (Node *) makeString($3), @1); }
            | CSV
                { $$ = (Node *) makeDefElem((char *) "format", (Node *) makeString((char *) "csv"), @1); }
            | HEADER
                { $$ = (Node *) makeDefElem((char *) "header", (Node *) makeBoolean(true), @1); }
            | QUOTE opt_as Sconst
                { $$ = (Node *) makeDefElem((char *) "quote", (Node *) makeString($3), @1); }
            | ESCAPE opt_as Sconst
                { $$ = (Node *) makeDefElem((char *) "escape", (Node *) makeString($3), @1); }
            | FORCE QUOTE columnList
                { $$ = (Node *) makeDefElem((char *) "force_quote", (Node *) $3, @1); }
            | FORCE QUOTE '*'
                { $$ = (Node *) makeDefElem((char *) "force_quote", (Node *) makeNode(A_Star), @1); }
            | FORCE NOT NULL_P columnList
                { $$ = (Node *) makeDefElem((char *) "force_not_null", (Node *) $4, @1); }
            | FORCE NOT NULL_P '*'
                { $$ = (Node *) makeDefElem((char *) "force_not_null", (Node *) makeNode(A_Star), @1); }
            | FORCE NULL_P columnList
                { $$ = (Node *) makeDefElem((char *) "force_null", (Node *) $3, @1); }
            | FORCE NULL_P '*'
                { $$ = (Node *) makeDefElem((char *) "force_null", (Node *) makeNode(A_Star), @1); }
            | ENCODING Sconst
                { $$ = (Node *) makeDefElem((char *) "encoding", (Node *) makeString($2), @1); }
        ;

opt_binary:
            BINARY
                { $$ = makeDefElem((char *) "format", (Node *) makeString((char *) "binary"), @1); }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

copy_delimiter:
            opt_using DELIMITERS Sconst
                { $$ = makeDefElem((char *) "delimiter", (Node *) makeString($3), @2); }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

opt_using:
            USING
            | /* EMPTY */
        ;

opt_as:
            AS
            | /* EMPTY */
        ;

opt_with:
            WITH
            | /* EMPTY */
        ;

/* The parenthesised form: any option name, with a value or without. */
copy_generic_opt_list:
            copy_generic_opt_elem               { $$ = list_make1($1); }
            | copy_generic_opt_list ',' copy_generic_opt_elem { $$ = lappend($1, $3); }
        ;

copy_generic_opt_elem:
            ColLabel copy_generic_opt_arg
                { $$ = (Node *) makeDefElem($1, $2, @1); }
        ;

copy_generic_opt_arg:
            opt_boolean_or_string               { $$ = (Node *) makeString($1); }
            | NumericOnly                       { $$ = $1; }
            | '*'                               { $$ = (Node *) makeNode(A_Star); }
            | DEFAULT                           { $$ = (Node *) makeString((char *) "default"); }
            | '(' copy_generic_opt_arg_list ')' { $$ = (Node *) $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

copy_generic_opt_arg_list:
            opt_boolean_or_string
                { $$ = list_make1(makeString($1)); }
            | copy_generic_opt_arg_list ',' opt_boolean_or_string
                { $$ = lappend($1, makeString($3)); }
        ;

/*****************************************************************************
 * EXPLAIN, VACUUM, ANALYZE, CLUSTER, REINDEX
 *****************************************************************************/

ExplainStmt:
            EXPLAIN ExplainableStmt
                { $$ = makeExplain($2, NIL); }
            | EXPLAIN analyze_keyword opt_verbose ExplainableStmt
                {
                    List *options = list_make1(makeDefElem((char *) "analyze", nullptr, @2));

                    if ($3)
                        options = lappend(options, makeDefElem((char *) "verbose", nullptr, @3));
                    $$ = makeExplain($4, options);
                }
            | EXPLAIN VERBOSE ExplainableStmt
                { $$ = makeExplain($3, list_make1(makeDefElem((char *) "verbose", nullptr, @2))); }
            | EXPLAIN '(' utility_option_list ')' ExplainableStmt
                { $$ = makeExplain($5, $3); }
        ;

ExplainableStmt:
            SelectStmt
            | InsertStmt
            | UpdateStmt
            | DeleteStmt
            | MergeStmt
            | DeclareCursorStmt
            | CreateAsStmt
            | CreateMatViewStmt
            | RefreshMatViewStmt
            | ExecuteStmt
        ;

utility_option_list:
            utility_option_elem                 { $$ = list_make1($1); }
            | utility_option_list ',' utility_option_elem { $$ = lappend($1, $3); }
        ;

utility_option_elem:
            utility_option_name utility_option_arg
                { $$ = makeDefElem($1, $2, @1); }
        ;

utility_option_name:
            NonReservedWord                     { $$ = $1; }
            | analyze_keyword                   { $$ = (char *) "analyze"; }
            | FORMAT_LOOKAHEAD                  { $$ = (char *) "format"; }
        ;

utility_option_arg:
            opt_boolean_or_string               { $$ = (Node *) makeString($1); }
            | NumericOnly                       { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

analyze_keyword:
            ANALYZE                             { $$ = (char *) "analyze"; }
            | ANALYSE                           { $$ = (char *) "analyze"; }
        ;

opt_verbose:
            VERBOSE                             { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

opt_full:
            FULL                                { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

opt_freeze:
            FREEZE                              { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

opt_analyze:
            analyze_keyword                     { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

/* The words of the old form must come in this order: FULL, FREEZE, VERBOSE, ANALYZE. */
VacuumStmt:
            VACUUM opt_full opt_freeze opt_verbose opt_analyze opt_vacuum_relation_list
                {
                    VacuumStmt *n = makeNode(VacuumStmt);

                    n->options = NIL;
                    if ($2)
                        n->options = lappend(n->options, makeDefElem((char *) "full", nullptr, @2));
                    if ($3)
                        n->options = lappend(n->options, makeDefElem((char *) "freeze", nullptr, @3));
                    if ($4)
                        n->options = lappend(n->options, makeDefElem((char *) "verbose", nullptr, @4));
                    if ($5)
                        n->options = lappend(n->options, makeDefElem((char *) "analyze", nullptr, @5));
                    n->rels = $6;
                    n->is_vacuumcmd = true;
                    $$ = (Node *) n;
                }
            | VACUUM '(' utility_option_list ')' opt_vacuum_relation_list
                {
                    VacuumStmt *n = makeNode(VacuumStmt);

                    n->options = $3;
                    n->rels = $5;
                    n->is_vacuumcmd = true;
                    $$ = (Node *) n;
                }
        ;

AnalyzeStmt:
            analyze_keyword opt_verbose opt_vacuum_relation_list
                {
                    VacuumStmt *n = makeNode(VacuumStmt);

                    n->options = NIL;
                    if ($2)
                        n->options = lappend(n->options, makeDefElem((char *) "verbose", nullptr, @2));
                    n->rels = $3;
                    n->is_vacuumcmd = false;
                    $$ = (Node *) n;
                }
            | analyze_keyword '(' utility_option_list ')' opt_vacuum_relation_list
                {
                    VacuumStmt *n = makeNode(VacuumStmt);

                    n->options = $3;
                    n->rels = $5;
                    n->is_vacuumcmd = false;
                    $$ = (Node *) n;
                }
        ;

vacuum_relation:
            qualified_name opt_name_list
                { $$ = (Node *) makeVacuumRelation($1, InvalidOid, $2); }
        ;

vacuum_relation_list:
            vacuum_relation                     { $$ = list_make1($1); }
            | vacuum_relation_list ',' vacuum_relation { $$ = lappend($1, $3); }
        ;

opt_vacuum_relation_list:
            vacuum_relation_list                { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

ClusterStmt:
            CLUSTER '(' utility_option_list ')' qualified_name cluster_index_specification
                { $$ = makeCluster($5, $6, $3); }
            | CLUSTER '(' utility_option_list ')'
                { $$ = makeCluster(nullptr, nullptr, $3); }
            | CLUSTER opt_verbose qualified_name cluster_index_specification
                { $$ = makeCluster($3, $4, $2 ? list_make1(makeDefElem((char *) "verbose", nullptr, @2)) : NIL); }
            | CLUSTER opt_verbose
                { $$ = makeCluster(nullptr, nullptr, $2 ? list_make1(makeDefElem((char *) "verbose", nullptr, @2)) : NIL); }
            | CLUSTER opt_verbose name ON qualified_name
                { $$ = makeCluster($5, $3, $2 ? list_make1(makeDefElem((char *) "verbose", nullptr, @2)) : NIL); }
        ;

cluster_index_specification:
            USING name                          { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

ReindexStmt:
            REINDEX opt_reindex_option_list reindex_target_relation opt_concurrently qualified_name
                {
                    List *params = $2;

                    if ($4)
                        params = lappend(params, makeDefElem((char *) "concurrently", nullptr, @4));
                    $$ = makeReindex((ReindexTargetKind) $3, $5, nullptr, params);
                }
            | REINDEX opt_reindex_option_list SCHEMA opt_concurrently name
                {
                    List *params = $2;

                    if ($4)
                        params = lappend(params, makeDefElem((char *) "concurrently", nullptr, @4));
                    $$ = makeReindex(REINDEX_OBJECT_SCHEMA, nullptr, $5, params);
                }
            | REINDEX opt_reindex_option_list reindex_target_all opt_concurrently opt_single_name
                {
                    List *params = $2;

                    if ($4)
                        params = lappend(params, makeDefElem((char *) "concurrently", nullptr, @4));
                    $$ = makeReindex((ReindexTargetKind) $3, nullptr, $5, params);
                }
        ;

reindex_target_relation:
            INDEX                               { $$ = REINDEX_OBJECT_INDEX; }
            | TABLE                             { $$ = REINDEX_OBJECT_TABLE; }
        ;

reindex_target_all:
            SYSTEM_P                            { $$ = REINDEX_OBJECT_SYSTEM; }
            | DATABASE                          { $$ = REINDEX_OBJECT_DATABASE; }
        ;

opt_reindex_option_list:
            '(' utility_option_list ')'         { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

opt_concurrently:
            CONCURRENTLY                        { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

opt_single_name:
            ColId                               { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

/*****************************************************************************
 * LOCK, TRUNCATE
 *****************************************************************************/

LockStmt:
            LOCK opt_table relation_expr_list opt_lock opt_nowait
                {
                    LockStmt *n = makeNode(LockStmt);

                    n->relations = $3;
                    n->mode = $4;
                    n->nowait = $5;
                    $$ = (Node *) n;
                }
        ;

opt_lock:
            IN_P lock_type MODE                 { $$ = $2; }
            | /* EMPTY */                       { $$ = AccessExclusiveLock; }
        ;

lock_type:
            ACCESS SHARE                        { $$ = AccessShareLock; }
            | ROW SHARE                         { $$ = RowShareLock; }
            | ROW EXCLUSIVE                     { $$ = RowExclusiveLock; }
            | SHARE UPDATE EXCLUSIVE            { $$ = ShareUpdateExclusiveLock; }
            | SHARE                             { $$ = ShareLock; }
            | SHARE ROW EXCLUSIVE               { $$ = ShareRowExclusiveLock; }
            | EXCLUSIVE                         { $$ = ExclusiveLock; }
            | ACCESS EXCLUSIVE                  { $$ = AccessExclusiveLock; }
            | APPLICATION SHARE                 { $$ = ApplicationShareLock; }
            | APPLICATION EXCLUSIVE             { $$ = ApplicationExclusiveLock; }
        ;

opt_nowait:
            NOWAIT                              { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

opt_table:
            TABLE
            | /* EMPTY */
        ;

TruncateStmt:
            TRUNCATE opt_table relation_expr_list opt_restart_seqs opt_drop_behavior
                {
                    TruncateStmt *n = makeNode(TruncateStmt);

                    n->relations = $3;
                    n->restart_seqs = $4;
                    n->behavior = $5;
                    $$ = (Node *) n;
                }
        ;

opt_restart_seqs:
            CONTINUE_P IDENTITY_P               { $$ = false; }
            | RESTART IDENTITY_P                { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

opt_drop_behavior:
            CASCADE                             { $$ = DROP_CASCADE; }
            | RESTRICT                          { $$ = DROP_RESTRICT; }
            | /* EMPTY */                       { $$ = DROP_RESTRICT; }
        ;

/*****************************************************************************
 * Cursors
 *****************************************************************************/

DeclareCursorStmt:
            DECLARE cursor_name cursor_options CURSOR opt_hold FOR SelectStmt
                {
                    DeclareCursorStmt *n = makeNode(DeclareCursorStmt);

                    n->portalname = $2;
                    n->options = $3 | $5 | CURSOR_OPT_FAST_PLAN;
                    n->query = $7;
                    $$ = (Node *) n;
                }
        ;

cursor_name:
            name                                { $$ = $1; }
        ;

cursor_options:
            /* EMPTY */                         { $$ = 0; }
            | cursor_options NO SCROLL          { $$ = $1 | CURSOR_OPT_NO_SCROLL; }
            | cursor_options SCROLL             { $$ = $1 | CURSOR_OPT_SCROLL; }
            | cursor_options BINARY             { $$ = $1 | CURSOR_OPT_BINARY; }
            | cursor_options ASENSITIVE         { $$ = $1 | CURSOR_OPT_ASENSITIVE; }
            | cursor_options INSENSITIVE        { $$ = $1 | CURSOR_OPT_INSENSITIVE; }
        ;

opt_hold:
            /* EMPTY */                         { $$ = 0; }
            | WITH HOLD                         { $$ = CURSOR_OPT_HOLD; }
            | WITHOUT HOLD                      { $$ = 0; }
        ;

FetchStmt:
            FETCH fetch_args
                {
                    ((FetchStmt *) $2)->ismove = false;
                    $$ = $2;
                }
            | MOVE fetch_args
                {
                    ((FetchStmt *) $2)->ismove = true;
                    $$ = $2;
                }
        ;

/* A bare cursor name fetches the next row. */
fetch_args:
            cursor_name
                { $$ = makeFetch(FETCH_FORWARD, 1, $1); }
            | from_in cursor_name
                { $$ = makeFetch(FETCH_FORWARD, 1, $2); }
            | NEXT opt_from_in cursor_name
                { $$ = makeFetch(FETCH_FORWARD, 1, $3); }
            | PRIOR opt_from_in cursor_name
                { $$ = makeFetch(FETCH_BACKWARD, 1, $3); }
            | FIRST_P opt_from_in cursor_name
                { $$ = makeFetch(FETCH_ABSOLUTE, 1, $3); }
            | LAST_P opt_from_in cursor_name
                { $$ = makeFetch(FETCH_ABSOLUTE, -1, $3); }
            | ABSOLUTE_P SignedIconst opt_from_in cursor_name
                { $$ = makeFetch(FETCH_ABSOLUTE, $2, $4); }
            | RELATIVE_P SignedIconst opt_from_in cursor_name
                { $$ = makeFetch(FETCH_RELATIVE, $2, $4); }
            | SignedIconst opt_from_in cursor_name
                { $$ = makeFetch(FETCH_FORWARD, $1, $3); }
            | ALL opt_from_in cursor_name
                { $$ = makeFetch(FETCH_FORWARD, FETCH_ALL, $3); }
            | FORWARD opt_from_in cursor_name
                { $$ = makeFetch(FETCH_FORWARD, 1, $3); }
            | FORWARD SignedIconst opt_from_in cursor_name
                { $$ = makeFetch(FETCH_FORWARD, $2, $4); }
            | FORWARD ALL opt_from_in cursor_name
                { $$ = makeFetch(FETCH_FORWARD, FETCH_ALL, $4); }
            | BACKWARD opt_from_in cursor_name
                { $$ = makeFetch(FETCH_BACKWARD, 1, $3); }
            | BACKWARD SignedIconst opt_from_in cursor_name
                { $$ = makeFetch(FETCH_BACKWARD, $2, $4); }
            | BACKWARD ALL opt_from_in cursor_name
                { $$ = makeFetch(FETCH_BACKWARD, FETCH_ALL, $4); }
        ;

from_in:
            FROM
            | IN_P
        ;

opt_from_in:
            from_in
            | /* EMPTY */
        ;

ClosePortalStmt:
            CLOSE cursor_name
                {
                    ClosePortalStmt *n = makeNode(ClosePortalStmt);

                    n->portalname = $2;
                    $$ = (Node *) n;
                }
            | CLOSE ALL
                {
                    ClosePortalStmt *n = makeNode(ClosePortalStmt);

                    n->portalname = nullptr;
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * PREPARE, EXECUTE, DEALLOCATE
 *****************************************************************************/

PrepareStmt:
            PREPARE name prep_type_clause AS PreparableStmt
                {
                    PrepareStmt *n = makeNode(PrepareStmt);

                    n->name = $2;
                    n->argtypes = $3;
                    n->query = $5;
                    $$ = (Node *) n;
                }
        ;

prep_type_clause:
            '(' type_list ')'                   { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

PreparableStmt:
            SelectStmt
            | InsertStmt
            | UpdateStmt
            | DeleteStmt
            | MergeStmt
        ;

ExecuteStmt:
            EXECUTE name execute_param_clause
                {
                    ExecuteStmt *n = makeNode(ExecuteStmt);

                    n->name = $2;
                    n->params = $3;
                    $$ = (Node *) n;
                }
        ;

execute_param_clause:
            '(' expr_list ')'                   { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

DeallocateStmt:
            DEALLOCATE name                     { $$ = makeDeallocate($2, false, @2); }
            | DEALLOCATE PREPARE name           { $$ = makeDeallocate($3, false, @3); }
            | DEALLOCATE ALL                    { $$ = makeDeallocate(nullptr, true, @2); }
            | DEALLOCATE PREPARE ALL            { $$ = makeDeallocate(nullptr, true, @3); }
        ;

/*****************************************************************************
 * COMMENT, SECURITY LABEL
 *****************************************************************************/

CommentStmt:
            COMMENT ON object_type_any_name any_name IS comment_text
                { $$ = makeComment($3, (Node *) $4, $6); }
            | COMMENT ON COLUMN any_name IS comment_text
                { $$ = makeComment(OBJECT_COLUMN, (Node *) $4, $6); }
            | COMMENT ON object_type_name name IS comment_text
                { $$ = makeComment($3, (Node *) makeString($4), $6); }
            | COMMENT ON TYPE_P Typename IS comment_text
                { $$ = makeComment(OBJECT_TYPE, (Node *) $4, $6); }
            | COMMENT ON DOMAIN_P Typename IS comment_text
                { $$ = makeComment(OBJECT_DOMAIN, (Node *) $4, $6); }
            | COMMENT ON AGGREGATE aggregate_with_argtypes IS comment_text
                { $$ = makeComment(OBJECT_AGGREGATE, (Node *) $4, $6); }
            | COMMENT ON FUNCTION function_with_argtypes IS comment_text
                { $$ = makeComment(OBJECT_FUNCTION, (Node *) $4, $6); }
            | COMMENT ON PROCEDURE function_with_argtypes IS comment_text
                { $$ = makeComment(OBJECT_PROCEDURE, (Node *) $4, $6); }
            | COMMENT ON ROUTINE function_with_argtypes IS comment_text
                { $$ = makeComment(OBJECT_ROUTINE, (Node *) $4, $6); }
            | COMMENT ON OPERATOR operator_with_argtypes IS comment_text
                { $$ = makeComment(OBJECT_OPERATOR, (Node *) $4, $6); }
            | COMMENT ON CONSTRAINT name ON any_name IS comment_text
                { $$ = makeComment(OBJECT_TABCONSTRAINT, (Node *) lappend($6, makeString($4)), $8); }
            | COMMENT ON CONSTRAINT name ON DOMAIN_P any_name IS comment_text
                {
                    /* (domain type, constraint name) */
                    $$ = makeComment(OBJECT_DOMCONSTRAINT,
                                     (Node *) list_make2(makeTypeNameFromNameList($7), makeString($4)),
                                     $9);
                }
            | COMMENT ON object_type_name_on_any_name name ON any_name IS comment_text
                { $$ = makeComment($3, (Node *) lappend($6, makeString($4)), $8); }
            | COMMENT ON TRANSFORM FOR Typename LANGUAGE name IS comment_text
                { $$ = makeComment(OBJECT_TRANSFORM, (Node *) list_make2($5, makeString($7)), $9); }
            | COMMENT ON OPERATOR CLASS any_name USING name IS comment_text
                { $$ = makeComment(OBJECT_OPCLASS, (Node *) lcons(makeString($7), $5), $9); }
            | COMMENT ON OPERATOR FAMILY any_name USING name IS comment_text
                { $$ = makeComment(OBJECT_OPFAMILY, (Node *) lcons(makeString($7), $5), $9); }
            | COMMENT ON LARGE_P OBJECT_P NumericOnly IS comment_text
                { $$ = makeComment(OBJECT_LARGEOBJECT, $5, $7); }
            | COMMENT ON CAST '(' Typename AS Typename ')' IS comment_text
                { $$ = makeComment(OBJECT_CAST, (Node *) list_make2($5, $7), $10); }
        ;

comment_text:
            Sconst                              { $$ = $1; }
            | NULL_P                            { $$ = nullptr; }
        ;

SecLabelStmt:
            SECURITY LABEL opt_provider ON object_type_any_name any_name IS security_label
                { $$ = makeSecLabel($5, (Node *) $6, $3, $8); }
            | SECURITY LABEL opt_provider ON COLUMN any_name IS security_label
                { $$ = makeSecLabel(OBJECT_COLUMN, (Node *) $6, $3, $8); }
            | SECURITY LABEL opt_provider ON object_type_name name IS security_label
                { $$ = makeSecLabel($5, (Node *) makeString($6), $3, $8); }
            | SECURITY LABEL opt_provider ON TYPE_P Typename IS security_label
                { $$ = makeSecLabel(OBJECT_TYPE, (Node *) $6, $3, $8); }
            | SECURITY LABEL opt_provider ON DOMAIN_P Typename IS security_label
                { $$ = makeSecLabel(OBJECT_DOMAIN, (Node *) $6, $3, $8); }
            | SECURITY LABEL opt_provider ON AGGREGATE aggregate_with_argtypes IS security_label
                { $$ = makeSecLabel(OBJECT_AGGREGATE, (Node *) $6, $3, $8); }
            | SECURITY LABEL opt_provider ON FUNCTION function_with_argtypes IS security_label
                { $$ = makeSecLabel(OBJECT_FUNCTION, (Node *) $6, $3, $8); }
            | SECURITY LABEL opt_provider ON LARGE_P OBJECT_P NumericOnly IS security_label
                { $$ = makeSecLabel(OBJECT_LARGEOBJECT, $7, $3, $9); }
            | SECURITY LABEL opt_provider ON PROCEDURE function_with_argtypes IS security_label
                { $$ = makeSecLabel(OBJECT_PROCEDURE, (Node *) $6, $3, $8); }
            | SECURITY LABEL opt_provider ON ROUTINE function_with_argtypes IS security_label
                { $$ = makeSecLabel(OBJECT_ROUTINE, (Node *) $6, $3, $8); }
        ;

opt_provider:
            FOR NonReservedWord_or_Sconst       { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

security_label:
            Sconst                              { $$ = $1; }
            | NULL_P                            { $$ = nullptr; }
        ;

/* Kinds of objects named by a qualified name. */
object_type_any_name:
            TABLE                               { $$ = OBJECT_TABLE; }
            | SEQUENCE                          { $$ = OBJECT_SEQUENCE; }
            | VIEW                              { $$ = OBJECT_VIEW; }
            | MATERIALIZED VIEW                 { $$ = OBJECT_MATVIEW; }
            | INDEX                             { $$ = OBJECT_INDEX; }
            | FOREIGN TABLE                     { $$ = OBJECT_FOREIGN_TABLE; }
            | COLLATION                         { $$ = OBJECT_COLLATION; }
            | CONVERSION_P                      { $$ = OBJECT_CONVERSION; }
            | STATISTICS                        { $$ = OBJECT_STATISTIC_EXT; }
            | TEXT_P SEARCH PARSER              { $$ = OBJECT_TSPARSER; }
            | TEXT_P SEARCH DICTIONARY          { $$ = OBJECT_TSDICTIONARY; }
            | TEXT_P SEARCH TEMPLATE            { $$ = OBJECT_TSTEMPLATE; }
            | TEXT_P SEARCH CONFIGURATION       { $$ = OBJECT_TSCONFIGURATION; }
        ;

/* Kinds of objects named by a plain name. */
object_type_name:
            drop_type_name                      { $$ = $1; }
            | DATABASE                          { $$ = OBJECT_DATABASE; }
            | ROLE                              { $$ = OBJECT_ROLE; }
            | SUBSCRIPTION                      { $$ = OBJECT_SUBSCRIPTION; }
            | TABLESPACE                        { $$ = OBJECT_TABLESPACE; }
        ;

drop_type_name:
            ACCESS METHOD                       { $$ = OBJECT_ACCESS_METHOD; }
            | EVENT TRIGGER                     { $$ = OBJECT_EVENT_TRIGGER; }
            | EXTENSION                         { $$ = OBJECT_EXTENSION; }
            | FOREIGN DATA_P WRAPPER            { $$ = OBJECT_FDW; }
            | opt_procedural LANGUAGE           { $$ = OBJECT_LANGUAGE; }
            | PUBLICATION                       { $$ = OBJECT_PUBLICATION; }
            | SCHEMA                            { $$ = OBJECT_SCHEMA; }
            | SERVER                            { $$ = OBJECT_FOREIGN_SERVER; }
        ;

/* Kinds of objects named by a name and the table they belong to. */
object_type_name_on_any_name:
            POLICY                              { $$ = OBJECT_POLICY; }
            | RULE                              { $$ = OBJECT_RULE; }
            | TRIGGER                           { $$ = OBJECT_TRIGGER; }
        ;

opt_procedural:
            PROCEDURAL
            | /* EMPTY */
        ;

/*
 * Routine, aggregate and operator signatures. A routine's argument types are those of its
 * input parameters; a bare name leaves them unspecified.
 */
function_with_argtypes:
            func_name func_args
                { $$ = makeObjectWithArgs($1, extractArgTypes($2), $2, false); }
            | type_func_name_keyword
                { $$ = makeObjectWithArgs(list_make1(makeString(pstrdup($1))), NIL, NIL, true); }
            | ColId
                { $$ = makeObjectWithArgs(list_make1(makeString($1)), NIL, NIL, true); }
            | ColId indirection
                { $$ = makeObjectWithArgs(checkFunctionName(lcons(makeString($1), $2), yyscanner), NIL, NIL, true); }
        ;

func_args:
            '(' func_args_list ')'              { $$ = $2; }
            | '(' ')'                           { $$ = NIL; }
        ;

func_args_list:
            func_arg                            { $$ = list_make1($1); }
            | func_args_list ',' func_arg       { $$ = lappend($1, $3); }
        ;

/* The mode and the name may be written in either order. */
func_arg:
            arg_class param_name func_type      { $$ = makeFunctionParameter($2, $3, $1, @1); }
            | param_name arg_class func_type    { $$ = makeFunctionParameter($1, $3, $2, @1); }
            | param_name func_type              { $$ = makeFunctionParameter($1, $2, FUNC_PARAM_DEFAULT, @1); }
            | arg_class func_type               { $$ = makeFunctionParameter(nullptr, $2, $1, @1); }
            | func_type                         { $$ = makeFunctionParameter(nullptr, $1, FUNC_PARAM_DEFAULT, @1); }
        ;

arg_class:
            IN_P                                { $$ = FUNC_PARAM_IN; }
            | OUT_P                             { $$ = FUNC_PARAM_OUT; }
            | INOUT                             { $$ = FUNC_PARAM_INOUT; }
            | IN_P OUT_P                        { $$ = FUNC_PARAM_INOUT; }
            | VARIADIC                          { $$ = FUNC_PARAM_VARIADIC; }
        ;

param_name:
            type_function_name                  { $$ = $1; }
        ;

/* A type, or the type of a column or variable written name%TYPE. */
func_type:
            Typename                            { $$ = $1; }
            | type_function_name attrs '%' TYPE_P
                {
                    $$ = makeTypeNameFromNameList(lcons(makeString($1), $2));
                    $$->pct_type = true;
                    $$->location = @1;
                }
            | SETOF type_function_name attrs '%' TYPE_P
                {
                    $$ = makeTypeNameFromNameList(lcons(makeString($2), $3));
                    $$->pct_type = true;
                    $$->setof = true;
                    $$->location = @2;
                }
        ;

aggregate_with_argtypes:
            func_name aggr_args
                {
                    $$ = makeObjectWithArgs($1, extractArgTypes((List *) linitial($2)),
                                            (List *) linitial($2), false);
                }
        ;

/*
 * Aggregate arguments, as (arguments, number of direct arguments): -1 for a plain
 * aggregate, 0 for ORDER BY alone, the count of direct arguments for an ordered-set
 * aggregate.
 */
aggr_args:
            '(' '*' ')'
                { $$ = list_make2(NIL, makeInteger(-1)); }
            | '(' aggr_args_list ')'
                { $$ = list_make2($2, makeInteger(-1)); }
            | '(' ORDER BY aggr_args_list ')'
                { $$ = list_make2($4, makeInteger(0)); }
            | '(' aggr_args_list ORDER BY aggr_args_list ')'
                { $$ = makeOrderedSetArgs($2, $5, yyscanner); }
        ;

aggr_args_list:
            aggr_arg                            { $$ = list_make1($1); }
            | aggr_args_list ',' aggr_arg       { $$ = lappend($1, $3); }
        ;

aggr_arg:
            func_arg
                {
                    if (!($1->mode == FUNC_PARAM_DEFAULT || $1->mode == FUNC_PARAM_IN ||
                          $1->mode == FUNC_PARAM_VARIADIC))
                        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("aggregates cannot have output arguments"),
                                parser_errposition(@1));
                    $$ = $1;
                }
        ;

operator_with_argtypes:
            any_operator oper_argtypes
                { $$ = makeObjectWithArgs($1, $2, NIL, false); }
        ;

oper_argtypes:
            '(' Typename ')'
                {
                    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("missing argument"),
                            errhint("Use NONE to denote the missing argument of a unary operator."),
                            parser_errposition(@3));
                    $$ = NIL;
                }
            | '(' Typename ',' Typename ')'
                { $$ = list_make2($2, $4); }
            | '(' NONE ',' Typename ')'
                { $$ = list_make2(nullptr, $4); }
        ;

any_operator:
            all_Op                              { $$ = list_make1(makeString($1)); }
            | ColId '.' any_operator            { $$ = lcons(makeString($1), $3); }
        ;

/*****************************************************************************
 * DO, CALL
 *****************************************************************************/

DoStmt:
            DO dostmt_opt_list
                {
                    DoStmt *n = makeNode(DoStmt);

                    n->args = $2;
                    $$ = (Node *) n;
                }
        ;

dostmt_opt_list:
            dostmt_opt_item                     { $$ = list_make1($1); }
            | dostmt_opt_list dostmt_opt_item   { $$ = lappend($1, $2); }
        ;

dostmt_opt_item:
            Sconst
                { $$ = (Node *) makeDefElem((char *) "as", (Node *) makeString($1), @1); }
            | LANGUAGE NonReservedWord_or_Sconst
                { $$ = (Node *) makeDefElem((char *) "language", (Node *) makeString($2), @1); }
        ;

CallStmt:
            CALL func_application
                {
                    CallStmt *n = makeNode(CallStmt);

                    n->funccall = ((FuncCall *) $2);
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * SELECT
 *
 * A query is a leaf SELECT, a VALUES list, TABLE name, or a set operation of queries;
 * WITH may come before it, and ORDER BY, the locking clauses and LIMIT/OFFSET/FETCH after
 * it. The trailing clauses attach to the outermost node (insertSelectOptions), so that in
 * "select 1 union select 2 order by 1" the ORDER BY belongs to the UNION.
 *
 * A parenthesised query may stand wherever a query operand may. select_with_parens and
 * select_no_parens keep the parenthesised and bare forms apart, which is what lets an
 * expression "(" decide between a sub-select and a parenthesised expression.
 *****************************************************************************/

SelectStmt:
            select_no_parens                    %prec UMINUS
            | select_with_parens                %prec UMINUS
        ;

select_with_parens:
            '(' select_no_parens ')'            { $$ = $2; }
            | '(' select_with_parens ')'        { $$ = $2; }
        ;

select_no_parens:
            simple_select                       { $$ = $1; }
            | select_clause sort_clause
                {
                    insertSelectOptions((SelectStmt *) $1, $2, NIL, nullptr, nullptr, yyscanner);
                    $$ = $1;
                }
            | select_clause opt_sort_clause for_locking_clause opt_select_limit
                {
                    insertSelectOptions((SelectStmt *) $1, $2, $3, $4, nullptr, yyscanner);
                    $$ = $1;
                }
            | select_clause opt_sort_clause select_limit opt_for_locking_clause
                {
                    insertSelectOptions((SelectStmt *) $1, $2, $4, $3, nullptr, yyscanner);
                    $$ = $1;
                }
            | with_clause select_clause
                {
                    insertSelectOptions((SelectStmt *) $2, NIL, NIL, nullptr, $1, yyscanner);
                    $$ = $2;
                }
            | with_clause select_clause sort_clause
                {
                    insertSelectOptions((SelectStmt *) $2, $3, NIL, nullptr, $1, yyscanner);
                    $$ = $2;
                }
            | with_clause select_clause opt_sort_clause for_locking_clause opt_select_limit
                {
                    insertSelectOptions((SelectStmt *) $2, $3, $4, $5, $1, yyscanner);
                    $$ = $2;
                }
            | with_clause select_clause opt_sort_clause select_limit opt_for_locking_clause
                {
                    insertSelectOptions((SelectStmt *) $2, $3, $5, $4, $1, yyscanner);
                    $$ = $2;
                }
        ;

select_clause:
            simple_select                       { $$ = $1; }
            | select_with_parens                { $$ = $1; }
        ;

/* A DISTINCT query needs at least one target; plain SELECT may have none. */
simple_select:
            SELECT opt_all_clause opt_target_list into_clause from_clause where_clause
            group_clause having_clause window_clause
                {
                    SelectStmt *n = makeNode(SelectStmt);

                    n->targetList = $3;
                    n->intoClause = $4;
                    n->fromClause = $5;
                    n->whereClause = $6;
                    n->groupClause = $7->list;
                    n->groupDistinct = $7->distinct;
                    n->havingClause = $8;
                    n->windowClause = $9;
                    $$ = (Node *) n;
                }
            | SELECT distinct_clause target_list into_clause from_clause where_clause
            group_clause having_clause window_clause
                {
                    SelectStmt *n = makeNode(SelectStmt);

                    n->distinctClause = $2;
                    n->targetList = $3;
                    n->intoClause = $4;
                    n->fromClause = $5;
                    n->whereClause = $6;
                    n->groupClause = $7->list;
                    n->groupDistinct = $7->distinct;
                    n->havingClause = $8;
                    n->windowClause = $9;
                    $$ = (Node *) n;
                }
            | values_clause                     { $$ = $1; }
            | TABLE relation_expr
                {
                    /* the same as SELECT * FROM relation_expr */
                    ColumnRef *cr = makeNode(ColumnRef);
                    ResTarget *rt = makeNode(ResTarget);
                    SelectStmt *n = makeNode(SelectStmt);

                    cr->fields = list_make1(makeNode(A_Star));
                    cr->location = -1;
                    rt->name = nullptr;
                    rt->indirection = NIL;
                    rt->val = (Node *) cr;
                    rt->location = -1;
                    n->targetList = list_make1(rt);
                    n->fromClause = list_make1($2);
                    $$ = (Node *) n;
                }
            | select_clause UNION set_quantifier select_clause
                { $$ = makeSetOperation(SETOP_UNION, $3 == SET_QUANTIFIER_ALL, $1, $4); }
            | select_clause INTERSECT set_quantifier select_clause
                { $$ = makeSetOperation(SETOP_INTERSECT, $3 == SET_QUANTIFIER_ALL, $1, $4); }
            | select_clause EXCEPT set_quantifier select_clause
                { $$ = makeSetOperation(SETOP_EXCEPT, $3 == SET_QUANTIFIER_ALL, $1, $4); }
        ;

with_clause:
            WITH cte_list
                { $$ = makeWithClause($2, false, @1); }
            | WITH_LOOKAHEAD cte_list
                { $$ = makeWithClause($2, false, @1); }
            | WITH RECURSIVE cte_list
                { $$ = makeWithClause($3, true, @1); }
        ;

cte_list:
            common_table_expr                   { $$ = list_make1($1); }
            | cte_list ',' common_table_expr    { $$ = lappend($1, $3); }
        ;

common_table_expr:
            name opt_name_list AS opt_materialized '(' PreparableStmt ')'
            opt_search_clause opt_cycle_clause
                {
                    CommonTableExpr *n = makeNode(CommonTableExpr);

                    n->ctename = $1;
                    n->aliascolnames = $2;
                    n->ctematerialized = (CteMaterializeKind) $4;
                    n->ctequery = $6;
                    n->search_clause = ((CTESearchClause *) $8);
                    n->cycle_clause = ((CTECycleClause *) $9);
                    n->location = @1;
                    $$ = (Node *) n;
                }
        ;

opt_materialized:
            MATERIALIZED                        { $$ = CTE_MATERIALIZE_ALWAYS; }
            | NOT MATERIALIZED                  { $$ = CTE_MATERIALIZE_NEVER; }
            | /* EMPTY */                       { $$ = CTE_MATERIALIZE_DEFAULT; }
        ;

opt_search_clause:
            SEARCH DEPTH FIRST_P BY columnList SET ColId
                {
                    CTESearchClause *n = makeNode(CTESearchClause);

                    n->search_col_list = $5;
                    n->search_breadth_first = false;
                    n->search_seq_column = $7;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | SEARCH BREADTH FIRST_P BY columnList SET ColId
                {
                    CTESearchClause *n = makeNode(CTESearchClause);

                    n->search_col_list = $5;
                    n->search_breadth_first = true;
                    n->search_seq_column = $7;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

opt_cycle_clause:
            CYCLE columnList SET ColId TO AexprConst DEFAULT AexprConst USING ColId
                {
                    CTECycleClause *n = makeNode(CTECycleClause);

                    n->cycle_col_list = $2;
                    n->cycle_mark_column = $4;
                    n->cycle_mark_value = $6;
                    n->cycle_mark_default = $8;
                    n->cycle_path_column = $10;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | CYCLE columnList SET ColId USING ColId
                {
                    CTECycleClause *n = makeNode(CTECycleClause);

                    n->cycle_col_list = $2;
                    n->cycle_mark_column = $4;
                    n->cycle_mark_value = makeBooleanConstant(true, -1);
                    n->cycle_mark_default = makeBooleanConstant(false, -1);
                    n->cycle_path_column = $6;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

opt_with_clause:
            with_clause                         { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

into_clause:
            INTO OptTempTableName
                {
                    IntoClause *n = makeNode(IntoClause);

                    n->rel = $2;
                    n->colNames = NIL;
                    n->options = NIL;
                    n->onCommit = ONCOMMIT_NOOP;
                    n->tableSpaceName = nullptr;
                    n->viewQuery = nullptr;
                    n->skipData = false;
                    $$ = n;
                }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

OptTempTableName:
            TEMPORARY opt_table qualified_name
                {
                    $$ = $3;
                    $$->relpersistence = 't';
                }
            | TEMP opt_table qualified_name
                {
                    $$ = $3;
                    $$->relpersistence = 't';
                }
            | LOCAL TEMPORARY opt_table qualified_name
                {
                    $$ = $4;
                    $$->relpersistence = 't';
                }
            | LOCAL TEMP opt_table qualified_name
                {
                    $$ = $4;
                    $$->relpersistence = 't';
                }
            | GLOBAL TEMPORARY opt_table qualified_name
                {
                    ereport(WARNING, errmsg("GLOBAL is deprecated in temporary table creation"),
                            parser_errposition(@1));
                    $$ = $4;
                    $$->relpersistence = 't';
                }
            | GLOBAL TEMP opt_table qualified_name
                {
                    ereport(WARNING, errmsg("GLOBAL is deprecated in temporary table creation"),
                            parser_errposition(@1));
                    $$ = $4;
                    $$->relpersistence = 't';
                }
            | UNLOGGED opt_table qualified_name
                {
                    $$ = $3;
                    $$->relpersistence = 'u';
                }
            | TABLE qualified_name
                {
                    $$ = $2;
                    $$->relpersistence = 'p';
                }
            | qualified_name
                {
                    $$ = $1;
                    $$->relpersistence = 'p';
                }
        ;

set_quantifier:
            ALL                                 { $$ = SET_QUANTIFIER_ALL; }
            | DISTINCT                          { $$ = SET_QUANTIFIER_DISTINCT; }
            | /* EMPTY */                       { $$ = SET_QUANTIFIER_DEFAULT; }
        ;

/* Plain DISTINCT is a list holding one null element. */
distinct_clause:
            DISTINCT                            { $$ = list_make1(NIL); }
            | DISTINCT ON '(' expr_list ')'     { $$ = $4; }
        ;

opt_all_clause:
            ALL
            | /* EMPTY */
        ;

opt_distinct_clause:
            distinct_clause                     { $$ = $1; }
            | opt_all_clause                    { $$ = NIL; }
        ;

opt_sort_clause:
            sort_clause                         { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

sort_clause:
            ORDER BY sortby_list                { $$ = $3; }
        ;

sortby_list:
            sortby                              { $$ = list_make1($1); }
            | sortby_list ',' sortby            { $$ = lappend($1, $3); }
        ;

sortby:
            a_expr USING qual_all_Op opt_nulls_order
                {
                    $$ = makeNode(SortBy);
                    $$->node = $1;
                    $$->sortby_dir = SORTBY_USING;
                    $$->sortby_nulls = (SortNullsKind) $4;
                    $$->useOp = $3;
                    $$->location = @3;
                }
            | a_expr opt_asc_desc opt_nulls_order
                {
                    $$ = makeNode(SortBy);
                    $$->node = $1;
                    $$->sortby_dir = (SortDirectionKind) $2;
                    $$->sortby_nulls = (SortNullsKind) $3;
                    $$->useOp = NIL;
                    $$->location = -1;
                }
        ;

opt_asc_desc:
            ASC                                 { $$ = SORTBY_ASC; }
            | DESC                              { $$ = SORTBY_DESC; }
            | /* EMPTY */                       { $$ = SORTBY_DEFAULT; }
        ;

opt_nulls_order:
            NULLS_LOOKAHEAD FIRST_P             { $$ = SORTBY_NULLS_FIRST; }
            | NULLS_LOOKAHEAD LAST_P            { $$ = SORTBY_NULLS_LAST; }
            | /* EMPTY */                       { $$ = SORTBY_NULLS_DEFAULT; }
        ;

/* LIMIT and OFFSET in either order. */
select_limit:
            limit_clause offset_clause
                {
                    $$ = $1;
                    $$->limitOffset = $2->limitOffset;
                    $$->offsetLoc = $2->offsetLoc;
                }
            | offset_clause limit_clause
                {
                    $$ = $2;
                    $$->limitOffset = $1->limitOffset;
                    $$->offsetLoc = $1->offsetLoc;
                }
            | limit_clause                      { $$ = $1; }
            | offset_clause                     { $$ = $1; }
        ;

opt_select_limit:
            select_limit                        { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

limit_clause:
            LIMIT select_limit_value
                {
                    $$ = makeSelectLimit();
                    $$->limitCount = $2;
                    $$->limitOption = LIMIT_OPTION_COUNT;
                    $$->countLoc = @1;
                }
            | LIMIT select_limit_value ',' select_offset_value
                {
                    ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                            errmsg("LIMIT #,# syntax is not supported"),
                            errhint("Use separate LIMIT and OFFSET clauses."),
                            parser_errposition(@1));
                    $$ = nullptr;
                }
            /* FETCH FIRST n ROWS: the SQL-standard form; n defaults to one */
            | FETCH first_or_next select_fetch_first_value row_or_rows ONLY
                {
                    $$ = makeSelectLimit();
                    $$->limitCount = $3;
                    $$->limitOption = LIMIT_OPTION_COUNT;
                    $$->countLoc = @1;
                }
            | FETCH first_or_next select_fetch_first_value row_or_rows WITH TIES
                {
                    $$ = makeSelectLimit();
                    $$->limitCount = $3;
                    $$->limitOption = LIMIT_OPTION_WITH_TIES;
                    $$->countLoc = @1;
                    $$->optionLoc = @5;
                }
            | FETCH first_or_next row_or_rows ONLY
                {
                    $$ = makeSelectLimit();
                    $$->limitCount = makeIntegerConstant(1, -1);
                    $$->limitOption = LIMIT_OPTION_COUNT;
                    $$->countLoc = @1;
                }
            | FETCH first_or_next row_or_rows WITH TIES
                {
                    $$ = makeSelectLimit();
                    $$->limitCount = makeIntegerConstant(1, -1);
                    $$->limitOption = LIMIT_OPTION_WITH_TIES;
                    $$->countLoc = @1;
                    $$->optionLoc = @4;
                }
        ;

offset_clause:
            OFFSET select_offset_value
                {
                    $$ = makeSelectLimit();
                    $$->limitOffset = $2;
                    $$->offsetLoc = @1;
                }
            | OFFSET select_fetch_first_value row_or_rows
                {
                    $$ = makeSelectLimit();
                    $$->limitOffset = $2;
                    $$->offsetLoc = @1;
                }
        ;

select_limit_value:
            a_expr                              { $$ = $1; }
            | ALL                               { $$ = makeNullConstant(@1); }
        ;

select_offset_value:
            a_expr                              { $$ = $1; }
        ;

/*
 * The count of FETCH FIRST: a primary expression, or a signed number (an expression would
 * make ROW and ROWS ambiguous).
 */
select_fetch_first_value:
            c_expr                              { $$ = $1; }
            | '+' I_or_F_const
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "+", nullptr, $2, @1); }
            | '-' I_or_F_const
                { $$ = negateConstant($2, @1); }
        ;

I_or_F_const:
            Iconst                              { $$ = makeIntegerConstant($1, @1); }
            | FLOAT_LITERAL                     { $$ = makeFloatConstant($1, @1); }
        ;

row_or_rows:
            ROW                                 { $$ = 0; }
            | ROWS                              { $$ = 0; }
        ;

first_or_next:
            FIRST_P                             { $$ = 0; }
            | NEXT                              { $$ = 0; }
        ;

group_clause:
            GROUP_P BY set_quantifier group_by_list
                {
                    $$ = (GroupClause *) palloc(sizeof(GroupClause));
                    $$->distinct = $3 == SET_QUANTIFIER_DISTINCT;
                    $$->list = $4;
                }
            | /* EMPTY */
                {
                    $$ = (GroupClause *) palloc(sizeof(GroupClause));
                    $$->distinct = false;
                    $$->list = NIL;
                }
        ;

group_by_list:
            group_by_item                       { $$ = list_make1($1); }
            | group_by_list ',' group_by_item   { $$ = lappend($1, $3); }
        ;

group_by_item:
            a_expr                              { $$ = $1; }
            | empty_grouping_set                { $$ = $1; }
            | cube_clause                       { $$ = $1; }
            | rollup_clause                     { $$ = $1; }
            | grouping_sets_clause              { $$ = $1; }
        ;

empty_grouping_set:
            '(' ')'
                { $$ = (Node *) makeGroupingSet(GROUPING_SET_EMPTY, NIL, @1); }
        ;

/* ROLLUP and CUBE followed by "(" are grouping sets here, never function calls. */
rollup_clause:
            ROLLUP '(' expr_list ')'
                { $$ = (Node *) makeGroupingSet(GROUPING_SET_ROLLUP, $3, @1); }
        ;

cube_clause:
            CUBE '(' expr_list ')'
                { $$ = (Node *) makeGroupingSet(GROUPING_SET_CUBE, $3, @1); }
        ;

grouping_sets_clause:
            GROUPING SETS '(' group_by_list ')'
                { $$ = (Node *) makeGroupingSet(GROUPING_SET_SETS, $4, @1); }
        ;

having_clause:
            HAVING a_expr                       { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

for_locking_clause:
            for_locking_items                   { $$ = $1; }
            | FOR READ ONLY                     { $$ = NIL; }
        ;

opt_for_locking_clause:
            for_locking_clause                  { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

for_locking_items:
            for_locking_item                    { $$ = list_make1($1); }
            | for_locking_items for_locking_item { $$ = lappend($1, $2); }
        ;

for_locking_item:
            for_locking_strength locked_rels_list opt_nowait_or_skip
                {
                    LockingClause *n = makeNode(LockingClause);

                    n->lockedRels = $2;
                    n->strength = (LockClauseStrength) $1;
                    n->waitPolicy = (LockWaitPolicyKind) $3;
                    $$ = (Node *) n;
                }
        ;

for_locking_strength:
            FOR UPDATE                          { $$ = LCS_FORUPDATE; }
            | FOR NO KEY UPDATE                 { $$ = LCS_FORNOKEYUPDATE; }
            | FOR SHARE                         { $$ = LCS_FORSHARE; }
            | FOR KEY SHARE                     { $$ = LCS_FORKEYSHARE; }
        ;

locked_rels_list:
            OF qualified_name_list              { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

opt_nowait_or_skip:
            NOWAIT                              { $$ = LOCKWAIT_ERROR; }
            | SKIP LOCKED                       { $$ = LOCKWAIT_SKIP; }
            | /* EMPTY */                       { $$ = LOCKWAIT_BLOCK; }
        ;

values_clause:
            VALUES '(' expr_list ')'
                {
                    SelectStmt *n = makeNode(SelectStmt);

                    n->valuesLists = list_make1($3);
                    $$ = (Node *) n;
                }
            | values_clause ',' '(' expr_list ')'
                {
                    SelectStmt *n = (SelectStmt *) $1;

                    n->valuesLists = lappend(n->valuesLists, $4);
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * The FROM clause
 *****************************************************************************/

from_clause:
            FROM from_list                      { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

from_list:
            table_ref                           { $$ = list_make1($1); }
            | from_list ',' table_ref           { $$ = lappend($1, $3); }
        ;

table_ref:
            relation_expr opt_alias_clause
                {
                    $1->alias = $2;
                    $$ = (Node *) $1;
                }
            | relation_expr opt_alias_clause tablesample_clause
                {
                    RangeTableSample *n = (RangeTableSample *) $3;

                    $1->alias = $2;
                    n->relation = (Node *) $1;
                    $$ = (Node *) n;
                }
            | func_table func_alias_clause
                {
                    RangeFunction *n = (RangeFunction *) $1;

                    n->alias = (Alias *) linitial($2);
                    n->coldeflist = (List *) list_nth($2, 1);
                    $$ = (Node *) n;
                }
            | LATERAL_P func_table func_alias_clause
                {
                    RangeFunction *n = (RangeFunction *) $2;

                    n->lateral = true;
                    n->alias = (Alias *) linitial($3);
                    n->coldeflist = (List *) list_nth($3, 1);
                    $$ = (Node *) n;
                }
            | xmltable opt_alias_clause
                {
                    RangeRowsets *n = (RangeRowsets *) $1;

                    n->alias = $2;
                    $$ = (Node *) n;
                }
            | LATERAL_P xmltable opt_alias_clause
                {
                    RangeRowsets *n = (RangeRowsets *) $2;

                    n->lateral = true;
                    n->alias = $3;
                    $$ = (Node *) n;
                }
            | json_table opt_alias_clause
                {
                    JsonTable *n = (JsonTable *) $1;

                    n->alias = $2;
                    $$ = (Node *) n;
                }
            | LATERAL_P json_table opt_alias_clause
                {
                    JsonTable *n = (JsonTable *) $2;

                    n->alias = $3;
                    n->lateral = true;
                    $$ = (Node *) n;
                }
            | select_with_parens opt_alias_clause
                {
                    RangeSubSelect *n = makeNode(RangeSubSelect);

                    n->lateral = false;
                    n->subquery = $1;
                    n->alias = $2;
                    $$ = (Node *) n;
                }
            | LATERAL_P select_with_parens opt_alias_clause
                {
                    RangeSubSelect *n = makeNode(RangeSubSelect);

                    n->lateral = true;
                    n->subquery = $2;
                    n->alias = $3;
                    $$ = (Node *) n;
                }
            | joined_table
                { $$ = (Node *) $1; }
            | '(' joined_table ')' alias_clause
                {
                    $2->alias = $4;
                    $$ = (Node *) $2;
                }
        ;

/*
 * Joins. A parenthesised join without an alias is the join itself. USING (...) gives the
 * qualifier as a list (columns, alias); ON gives an expression.
 */
joined_table:
            '(' joined_table ')'
                { $$ = $2; }
            | table_ref CROSS JOIN table_ref
                { $$ = makeJoin(JOIN_INNER, false, $1, $4, nullptr); }
            | table_ref join_type JOIN table_ref join_qual
                { $$ = makeJoin($2, false, $1, $4, (Node *) $5); }
            | table_ref JOIN table_ref join_qual
                { $$ = makeJoin(JOIN_INNER, false, $1, $3, (Node *) $4); }
            | table_ref NATURAL join_type JOIN table_ref
                { $$ = makeJoin($3, true, $1, $5, nullptr); }
            | table_ref NATURAL JOIN table_ref
                { $$ = makeJoin(JOIN_INNER, true, $1, $4, nullptr); }
        ;

alias_clause:
            AS ColId '(' name_list ')'          { $$ = makeAlias($2, $4); }
            | AS ColId                          { $$ = makeAlias($2, NIL); }
            | ColId '(' name_list ')'           { $$ = makeAlias($1, $3); }
            | ColId                             { $$ = makeAlias($1, NIL); }
        ;

opt_alias_clause:
            alias_clause                        { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

opt_alias_clause_for_join_using:
            AS ColId                            { $$ = makeAlias($2, NIL); }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

/* A function's alias: (alias, column definitions), either may be missing. */
func_alias_clause:
            alias_clause
                { $$ = list_make2($1, NIL); }
            | AS '(' TableFuncElementList ')'
                { $$ = list_make2(nullptr, $3); }
            | AS ColId '(' TableFuncElementList ')'
                { $$ = list_make2(makeAlias($2, NIL), $4); }
            | ColId '(' TableFuncElementList ')'
                { $$ = list_make2(makeAlias($1, NIL), $3); }
            | /* EMPTY */
                { $$ = list_make2(nullptr, NIL); }
        ;

join_type:
            FULL opt_outer                      { $$ = JOIN_FULL; }
            | LEFT opt_outer                    { $$ = JOIN_LEFT; }
            | RIGHT opt_outer                   { $$ = JOIN_RIGHT; }
            | INNER_P                           { $$ = JOIN_INNER; }
        ;

opt_outer:
            OUTER_P
            | /* EMPTY */
        ;

join_qual:
            USING '(' name_list ')' opt_alias_clause_for_join_using
                { $$ = (Node *) list_make2($3, $5); }
            | ON a_expr
                { $$ = $2; }
        ;

relation_expr:
            qualified_name
                {
                    $$ = $1;
                    $$->inh = true;
                    $$->alias = nullptr;
                }
            | extended_relation_expr            { $$ = $1; }
        ;

extended_relation_expr:
            qualified_name '*'
                {
                    $$ = $1;
                    $$->inh = true;
                    $$->alias = nullptr;
                }
            | ONLY qualified_name
                {
                    $$ = $2;
                    $$->inh = false;
                    $$->alias = nullptr;
                }
            | ONLY '(' qualified_name ')'
                {
                    $$ = $3;
                    $$->inh = false;
                    $$->alias = nullptr;
                }
        ;

relation_expr_list:
            relation_expr                       { $$ = list_make1($1); }
            | relation_expr_list ',' relation_expr { $$ = lappend($1, $3); }
        ;

/*
 * The target of UPDATE, DELETE and MERGE with its alias. SET after the relation starts
 * UPDATE's SET clause, so it is never taken for an alias (see SET's precedence).
 */
relation_expr_opt_alias:
            relation_expr                       %prec UMINUS
                { $$ = $1; }
            | relation_expr ColId
                {
                    $1->alias = makeAlias($2, NIL);
                    $$ = $1;
                }
            | relation_expr AS ColId
                {
                    $1->alias = makeAlias($3, NIL);
                    $$ = $1;
                }
        ;

tablesample_clause:
            TABLESAMPLE func_name '(' expr_list ')' opt_repeatable_clause
                {
                    RangeTableSample *n = makeNode(RangeTableSample);

                    /* the relation is filled in by the caller */
                    n->method = $2;
                    n->args = $4;
                    n->repeatable = $6;
                    n->location = @2;
                    $$ = (Node *) n;
                }
        ;

opt_repeatable_clause:
            REPEATABLE '(' a_expr ')'           { $$ = $3; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

/*
 * A function in FROM: one call, or ROWS FROM (calls), each call with its optional column
 * definitions.
 */
func_table:
            func_expr_windowless opt_ordinality
                {
                    RangeFunction *n = makeNode(RangeFunction);

                    n->lateral = false;
                    n->ordinality = $2;
                    n->is_rowsfrom = false;
                    n->functions = list_make1(list_make2($1, NIL));
                    $$ = (Node *) n;
                }
            | ROWS FROM '(' rowsfrom_list ')' opt_ordinality
                {
                    RangeFunction *n = makeNode(RangeFunction);

                    n->lateral = false;
                    n->ordinality = $6;
                    n->is_rowsfrom = true;
                    n->functions = $4;
                    $$ = (Node *) n;
                }
        ;

rowsfrom_item:
            func_expr_windowless opt_col_def_list
                { $$ = list_make2($1, $2); }
        ;

rowsfrom_list:
            rowsfrom_item                       { $$ = list_make1($1); }
            | rowsfrom_list ',' rowsfrom_item   { $$ = lappend($1, $3); }
        ;

opt_col_def_list:
            AS '(' TableFuncElementList ')'     { $$ = $3; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

opt_ordinality:
            WITH_LOOKAHEAD ORDINALITY           { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

where_clause:
            WHERE a_expr                        { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

/* UPDATE and DELETE may name the row a cursor stands on. */
where_or_current_clause:
            WHERE a_expr                        { $$ = $2; }
            | WHERE CURRENT_P OF cursor_name
                {
                    CurrentOfExpr *n = makeNode(CurrentOfExpr);

                    n->cursor_name = $4;
                    n->cursor_param = 0;
                    $$ = (Node *) n;
                }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

TableFuncElementList:
            TableFuncElement                    { $$ = list_make1($1); }
            | TableFuncElementList ',' TableFuncElement { $$ = lappend($1, $3); }
        ;

TableFuncElement:
            ColId Typename opt_collate_clause
                {
                    ColumnDef *n = makeNode(ColumnDef);

                    n->colname = $1;
                    n->typeName = $2;
                    n->inhcount = 0;
                    n->is_local = true;
                    n->is_not_null = false;
                    n->is_from_type = false;
                    n->storage = 0;
                    n->raw_default = nullptr;
                    n->cooked_default = nullptr;
                    n->collClause = (CollateClause *) $3;
                    n->collOid = InvalidOid;
                    n->constraints = NIL;
                    n->location = @1;
                    $$ = (Node *) n;
                }
        ;

opt_collate_clause:
            COLLATE any_name
                {
                    CollateClause *n = makeNode(CollateClause);

                    n->arg = nullptr;
                    n->collname = $2;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

/*
 * XMLTABLE. Column options are collected as options first and then given their places;
 * NOT NULL and NULL travel as an option of an internal name.
 */
xmltable:
            XMLTABLE '(' c_expr xmlexists_argument COLUMNS xmltable_column_list ')'
                {
                    RangeRowsets *n = makeNode(RangeRowsets);

                    n->rowexpr = $3;
                    n->docexpr = $4;
                    n->columns = $6;
                    n->namespaces = NIL;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | XMLTABLE '(' XMLNAMESPACES '(' xml_namespace_list ')' ','
              c_expr xmlexists_argument COLUMNS xmltable_column_list ')'
                {
                    RangeRowsets *n = makeNode(RangeRowsets);

                    n->rowexpr = $8;
                    n->docexpr = $9;
                    n->columns = $11;
                    n->namespaces = $5;
                    n->location = @1;
                    $$ = (Node *) n;
                }
        ;

xmltable_column_list:
            xmltable_column_el                  { $$ = list_make1($1); }
            | xmltable_column_list ',' xmltable_column_el { $$ = lappend($1, $3); }
        ;

xmltable_column_el:
            ColId Typename
                { $$ = (Node *) makeXmlTableColumn($1, $2, false, NIL, @1, yyscanner); }
            | ColId Typename xmltable_column_option_list
                { $$ = (Node *) makeXmlTableColumn($1, $2, false, $3, @1, yyscanner); }
            | ColId FOR ORDINALITY
                { $$ = (Node *) makeXmlTableColumn($1, nullptr, true, NIL, @1, yyscanner); }
        ;

xmltable_column_option_list:
            xmltable_column_option_el           { $$ = list_make1($1); }
            | xmltable_column_option_list xmltable_column_option_el { $$ = lappend($1, $2); }
        ;

xmltable_column_option_el:
            IDENTIFIER b_expr
                {
                    if (strcmp($1, XMLTABLE_NOT_NULL_OPTION) == 0)
                        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("option name \"%s\" cannot be used in XMLTABLE", $1),
                                parser_errposition(@1));
                    $$ = makeDefElem($1, $2, @1);
                }
            | DEFAULT b_expr
                { $$ = makeDefElem((char *) "default", $2, @1); }
            | NOT NULL_P
                { $$ = makeDefElem((char *) XMLTABLE_NOT_NULL_OPTION, (Node *) makeBoolean(true), @1); }
            | NULL_P
                { $$ = makeDefElem((char *) XMLTABLE_NOT_NULL_OPTION, (Node *) makeBoolean(false), @1); }
            | PATH b_expr
                { $$ = makeDefElem((char *) "path", $2, @1); }
        ;

xml_namespace_list:
            xml_namespace_el                    { $$ = list_make1($1); }
            | xml_namespace_list ',' xml_namespace_el { $$ = lappend($1, $3); }
        ;

xml_namespace_el:
            b_expr AS ColLabel
                { $$ = (Node *) makeResTarget($3, $1, @1); }
            | DEFAULT b_expr
                { $$ = (Node *) makeResTarget(nullptr, $2, @1); }
        ;

/*
 * JSON_TABLE. The row path must be a string constant; a column's PATH gives a path
 * specification without a name.
 */
json_table:
            JSON_TABLE '(' json_value_expr ',' a_expr json_table_path_name_opt
            json_passing_clause_opt COLUMNS '(' json_table_column_definition_list ')'
            json_on_error_clause_opt ')'
                {
                    JsonTable *n = makeNode(JsonTable);

                    n->context_item = $3;
                    if (!IsA($5, A_Const) || ((A_Const *) $5)->val.node.type != T_String)
                        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("only string constants are supported in JSON_TABLE path specification"),
                                parser_errposition(@5));
                    n->pathspec = makeJsonTablePathSpec(((A_Const *) $5)->val.sval.strval,
                                                        $6, @5, @6);
                    n->passing = $7;
                    n->columns = $10;
                    n->on_error = $12;
                    n->location = @1;
                    $$ = (Node *) n;
                }
        ;

json_table_path_name_opt:
            AS name                             { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

json_table_column_definition_list:
            json_table_column_definition        { $$ = list_make1($1); }
            | json_table_column_definition_list ',' json_table_column_definition { $$ = lappend($1, $3); }
        ;

json_table_column_definition:
            ColId FOR ORDINALITY
                {
                    JsonTableColumn *n = makeJsonTableColumn(JTC_FOR_ORDINALITY, $1, @1);

                    $$ = (Node *) n;
                }
            | ColId Typename json_table_column_path_clause_opt json_wrapper_behavior
              json_quotes_clause_opt json_behavior_clause_opt
                {
                    JsonTableColumn *n = makeJsonTableColumn(JTC_REGULAR, $1, @1);

                    n->typeName = $2;
                    n->format = makeJsonFormat(JS_FORMAT_DEFAULT, JS_ENC_DEFAULT, -1);
                    n->pathspec = (JsonTablePathSpec *) $3;
                    n->wrapper = $4;
                    n->quotes = $5;
                    n->on_empty = (JsonBehavior *) linitial($6);
                    n->on_error = (JsonBehavior *) list_nth($6, 1);
                    $$ = (Node *) n;
                }
            | ColId Typename json_format_clause json_table_column_path_clause_opt
              json_wrapper_behavior json_quotes_clause_opt json_behavior_clause_opt
                {
                    JsonTableColumn *n = makeJsonTableColumn(JTC_FORMATTED, $1, @1);

                    n->typeName = $2;
                    n->format = $3;
                    n->pathspec = (JsonTablePathSpec *) $4;
                    n->wrapper = $5;
                    n->quotes = $6;
                    n->on_empty = (JsonBehavior *) linitial($7);
                    n->on_error = (JsonBehavior *) list_nth($7, 1);
                    $$ = (Node *) n;
                }
            | ColId Typename EXISTS json_table_column_path_clause_opt json_on_error_clause_opt
                {
                    JsonTableColumn *n = makeJsonTableColumn(JTC_EXISTS, $1, @1);

                    n->typeName = $2;
                    n->format = makeJsonFormat(JS_FORMAT_DEFAULT, JS_ENC_DEFAULT, -1);
                    n->wrapper = JSW_NONE;
                    n->quotes = JS_QUOTES_UNSPEC;
                    n->pathspec = (JsonTablePathSpec *) $4;
                    n->on_empty = nullptr;
                    n->on_error = $5;
                    $$ = (Node *) n;
                }
            | NESTED path_opt Sconst json_table_path_name_opt COLUMNS '('
              json_table_column_definition_list ')'
                {
                    JsonTableColumn *n = makeJsonTableColumn(JTC_NESTED, nullptr, @1);

                    n->pathspec = makeJsonTablePathSpec($3, $4, @3, @4);
                    n->columns = $7;
                    $$ = (Node *) n;
                }
        ;

path_opt:
            PATH
            | /* EMPTY */
        ;

json_table_column_path_clause_opt:
            PATH Sconst
                { $$ = (Node *) makeJsonTablePathSpec($2, nullptr, @2, -1); }
            | /* EMPTY */
                { $$ = nullptr; }
        ;

/*****************************************************************************
 * Type names
 *****************************************************************************/

Typename:
            SimpleTypename opt_array_bounds
                {
                    $$ = $1;
                    $$->arrayBounds = $2;
                }
            | SETOF SimpleTypename opt_array_bounds
                {
                    $$ = $2;
                    $$->arrayBounds = $3;
                    $$->setof = true;
                }
            | SimpleTypename ARRAY '[' Iconst ']'
                {
                    $$ = $1;
                    $$->arrayBounds = list_make1(makeInteger($4));
                }
            | SETOF SimpleTypename ARRAY '[' Iconst ']'
                {
                    $$ = $2;
                    $$->arrayBounds = list_make1(makeInteger($5));
                    $$->setof = true;
                }
            | SimpleTypename ARRAY
                {
                    $$ = $1;
                    $$->arrayBounds = list_make1(makeInteger(-1));
                }
            | SETOF SimpleTypename ARRAY
                {
                    $$ = $2;
                    $$->arrayBounds = list_make1(makeInteger(-1));
                    $$->setof = true;
                }
        ;

opt_array_bounds:
            opt_array_bounds '[' ']'            { $$ = lappend($1, makeInteger(-1)); }
            | opt_array_bounds '[' Iconst ']'   { $$ = lappend($1, makeInteger($3)); }
            | /* EMPTY */                       { $$ = NIL; }
        ;

SimpleTypename:
            GenericType                         { $$ = $1; }
            | Numeric                           { $$ = $1; }
            | Bit                               { $$ = $1; }
            | Character                         { $$ = $1; }
            | ConstDatetime                     { $$ = $1; }
            | ConstInterval opt_interval
                {
                    $$ = $1;
                    $$->typmods = $2;
                }
            | ConstInterval '(' Iconst ')'
                {
                    $$ = $1;
                    $$->typmods = list_make2(makeIntegerConstant(INTERVAL_FULL_RANGE, -1),
                                             makeIntegerConstant($3, @3));
                }
            | JsonType                          { $$ = $1; }
        ;

/*
 * The type names that may stand before a string to make a typed literal. BIT and the
 * character types without a length take the string's own length there, not 1.
 */
ConstTypename:
            Numeric                             { $$ = $1; }
            | ConstBit                          { $$ = $1; }
            | ConstCharacter                    { $$ = $1; }
            | ConstDatetime                     { $$ = $1; }
            | JsonType                          { $$ = $1; }
        ;

GenericType:
            type_function_name opt_type_modifiers
                {
                    $$ = makeTypeName($1);
                    $$->typmods = $2;
                    $$->location = @1;
                }
            | type_function_name attrs opt_type_modifiers
                {
                    $$ = makeTypeNameFromNameList(lcons(makeString($1), $2));
                    $$->typmods = $3;
                    $$->location = @1;
                }
        ;

/*
 * Type modifiers are plain expressions; they are read like function arguments so that a
 * named argument or an ORDER BY is refused with a message of its own.
 */
opt_type_modifiers:
            '(' func_arg_list opt_sort_clause ')'
                { $$ = checkTypeModifiers($2, $3, @3, yyscanner); }
            | /* EMPTY */                       { $$ = NIL; }
        ;

Numeric:
            INT_P                               { $$ = makeSystemType("int4", @1); }
            | INTEGER                           { $$ = makeSystemType("int4", @1); }
            | SMALLINT                          { $$ = makeSystemType("int2", @1); }
            | BIGINT                            { $$ = makeSystemType("int8", @1); }
            | REAL                              { $$ = makeSystemType("float4", @1); }
            | FLOAT_P opt_float
                {
                    $$ = $2;
                    $$->location = @1;
                }
            | DOUBLE_P PRECISION                { $$ = makeSystemType("float8", @1); }
            | DECIMAL_P opt_type_modifiers
                {
                    $$ = makeSystemType("numeric", @1);
                    $$->typmods = $2;
                }
            | DEC opt_type_modifiers
                {
                    $$ = makeSystemType("numeric", @1);
                    $$->typmods = $2;
                }
            | NUMERIC opt_type_modifiers
                {
                    $$ = makeSystemType("numeric", @1);
                    $$->typmods = $2;
                }
            | BOOLEAN_P                         { $$ = makeSystemType("bool", @1); }
        ;

/* FLOAT(p): the precision in bits picks the type. */
opt_float:
            '(' Iconst ')'
                {
                    if ($2 < 1)
                        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("precision for type float must be at least 1 bit"),
                                parser_errposition(@2));
                    else if ($2 <= 24)
                        $$ = SystemTypeName((char *) "float4");
                    else if ($2 <= 53)
                        $$ = SystemTypeName((char *) "float8");
                    else
                        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("precision for type float must be less than 54 bits"),
                                parser_errposition(@2));
                }
            | /* EMPTY */                       { $$ = SystemTypeName((char *) "float8"); }
        ;

Bit:
            BitWithLength                       { $$ = $1; }
            | BitWithoutLength                  { $$ = $1; }
        ;

ConstBit:
            BitWithLength                       { $$ = $1; }
            | BitWithoutLength
                {
                    $$ = $1;
                    $$->typmods = NIL;
                }
        ;

BitWithLength:
            BIT opt_varying '(' expr_list ')'
                {
                    $$ = makeSystemType($2 ? "varbit" : "bit", @1);
                    $$->typmods = $4;
                }
        ;

/* BIT alone is BIT(1); BIT VARYING has no length limit. */
BitWithoutLength:
            BIT opt_varying
                {
                    if ($2) {
                        $$ = makeSystemType("varbit", @1);
                    } else {
                        $$ = makeSystemType("bit", @1);
                        $$->typmods = list_make1(makeIntegerConstant(1, -1));
                    }
                }
        ;

Character:
            CharacterWithLength                 { $$ = $1; }
            | CharacterWithoutLength            { $$ = $1; }
        ;

ConstCharacter:
            CharacterWithLength                 { $$ = $1; }
            | CharacterWithoutLength
                {
                    $$ = $1;
                    $$->typmods = NIL;
                }
        ;

CharacterWithLength:
            character '(' Iconst ')'
                {
                    $$ = makeSystemType($1, @1);
                    $$->typmods = list_make1(makeIntegerConstant($3, @3));
                }
        ;

/* A fixed-length character type without a length is one character long. */
CharacterWithoutLength:
            character
                {
                    $$ = makeSystemType($1, @1);
                    if (strcmp($1, "bpchar") == 0)
                        $$->typmods = list_make1(makeIntegerConstant(1, -1));
                }
        ;

character:
            CHARACTER opt_varying               { $$ = (char *) ($2 ? "varchar" : "bpchar"); }
            | CHAR_P opt_varying                { $$ = (char *) ($2 ? "varchar" : "bpchar"); }
            | VARCHAR                           { $$ = (char *) "varchar"; }
            | NATIONAL CHARACTER opt_varying    { $$ = (char *) ($3 ? "varchar" : "bpchar"); }
            | NATIONAL CHAR_P opt_varying       { $$ = (char *) ($3 ? "varchar" : "bpchar"); }
            | NCHAR opt_varying                 { $$ = (char *) ($2 ? "varchar" : "bpchar"); }
        ;

opt_varying:
            VARYING                             { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

ConstDatetime:
            TIMESTAMP '(' Iconst ')' opt_timezone
                {
                    $$ = makeSystemType($5 ? "timestamptz" : "timestamp", @1);
                    $$->typmods = list_make1(makeIntegerConstant($3, @3));
                }
            | TIMESTAMP opt_timezone
                { $$ = makeSystemType($2 ? "timestamptz" : "timestamp", @1); }
            | TIME '(' Iconst ')' opt_timezone
                {
                    $$ = makeSystemType($5 ? "timetz" : "time", @1);
                    $$->typmods = list_make1(makeIntegerConstant($3, @3));
                }
            | TIME opt_timezone
                { $$ = makeSystemType($2 ? "timetz" : "time", @1); }
        ;

ConstInterval:
            INTERVAL                            { $$ = makeSystemType("interval", @1); }
        ;

opt_timezone:
            WITH_LOOKAHEAD TIME ZONE            { $$ = true; }
            | WITHOUT_LOOKAHEAD TIME ZONE       { $$ = false; }
            | /* EMPTY */                       { $$ = false; }
        ;

/* An interval qualifier: the field mask first, located at the first keyword. */
opt_interval:
            YEAR_P
                { $$ = list_make1(makeIntegerConstant(INTERVAL_MASK_YEAR, @1)); }
            | MONTH_P
                { $$ = list_make1(makeIntegerConstant(INTERVAL_MASK_MONTH, @1)); }
            | DAY_P
                { $$ = list_make1(makeIntegerConstant(INTERVAL_MASK_DAY, @1)); }
            | HOUR_P
                { $$ = list_make1(makeIntegerConstant(INTERVAL_MASK_HOUR, @1)); }
            | MINUTE_P
                { $$ = list_make1(makeIntegerConstant(INTERVAL_MASK_MINUTE, @1)); }
            | interval_second
                { $$ = $1; }
            | YEAR_P TO MONTH_P
                { $$ = list_make1(makeIntegerConstant(INTERVAL_MASK_YEAR | INTERVAL_MASK_MONTH, @1)); }
            | DAY_P TO HOUR_P
                { $$ = list_make1(makeIntegerConstant(INTERVAL_MASK_DAY | INTERVAL_MASK_HOUR, @1)); }
            | DAY_P TO MINUTE_P
                {
                    $$ = list_make1(makeIntegerConstant(INTERVAL_MASK_DAY | INTERVAL_MASK_HOUR |
                                                        INTERVAL_MASK_MINUTE, @1));
                }
            | DAY_P TO interval_second
                {
                    $$ = $3;
                    linitial($$) = makeIntegerConstant(INTERVAL_MASK_DAY | INTERVAL_MASK_HOUR |
                                                       INTERVAL_MASK_MINUTE | INTERVAL_MASK_SECOND, @1);
                }
            | HOUR_P TO MINUTE_P
                { $$ = list_make1(makeIntegerConstant(INTERVAL_MASK_HOUR | INTERVAL_MASK_MINUTE, @1)); }
            | HOUR_P TO interval_second
                {
                    $$ = $3;
                    linitial($$) = makeIntegerConstant(INTERVAL_MASK_HOUR | INTERVAL_MASK_MINUTE |
                                                       INTERVAL_MASK_SECOND, @1);
                }
            | MINUTE_P TO interval_second
                {
                    $$ = $3;
                    linitial($$) = makeIntegerConstant(INTERVAL_MASK_MINUTE | INTERVAL_MASK_SECOND, @1);
                }
            | /* EMPTY */
                { $$ = NIL; }
        ;

interval_second:
            SECOND_P
                { $$ = list_make1(makeIntegerConstant(INTERVAL_MASK_SECOND, @1)); }
            | SECOND_P '(' Iconst ')'
                {
                    $$ = list_make2(makeIntegerConstant(INTERVAL_MASK_SECOND, @1),
                                    makeIntegerConstant($3, @3));
                }
        ;

JsonType:
            JSON                                { $$ = makeSystemType("json", @1); }
        ;

type_list:
            Typename                            { $$ = list_make1($1); }
            | type_list ',' Typename            { $$ = lappend($1, $3); }
        ;

/*****************************************************************************
 * Expressions
 *
 * a_expr is the general expression. b_expr is the restricted one, for the places where a
 * following keyword would otherwise be ambiguous (the lower bound of BETWEEN, the operands
 * of POSITION, XMLTABLE column options): it has no boolean operators, no IS tests but
 * DISTINCT FROM and DOCUMENT, no LIKE, IN or BETWEEN. c_expr holds what both start from.
 *****************************************************************************/

a_expr:
            c_expr                              { $$ = $1; }
            | a_expr TYPECAST_OP Typename
                { $$ = makeCastNode($1, $3, @2); }
            | a_expr COLLATE any_name
                {
                    CollateClause *n = makeNode(CollateClause);

                    n->arg = $1;
                    n->collname = $3;
                    n->location = @2;
                    $$ = (Node *) n;
                }
            | a_expr AT TIME ZONE a_expr        %prec AT
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "timezone"),
                                               list_make2($5, $1), COERCE_SQL_SYNTAX, @2);
                }
            | a_expr AT LOCAL                   %prec AT
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "timezone"),
                                               list_make1($1), COERCE_SQL_SYNTAX, -1);
                }
            | '+' a_expr                        %prec UMINUS
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "+", nullptr, $2, @1); }
            | '-' a_expr                        %prec UMINUS
                { $$ = negateConstant($2, @1); }
            | a_expr '+' a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "+", $1, $3, @2); }
            | a_expr '-' a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "-", $1, $3, @2); }
            | a_expr '*' a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "*", $1, $3, @2); }
            | a_expr '/' a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "/", $1, $3, @2); }
            | a_expr '%' a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "%", $1, $3, @2); }
            | a_expr '^' a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "^", $1, $3, @2); }
            | a_expr '<' a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "<", $1, $3, @2); }
            | a_expr '>' a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, ">", $1, $3, @2); }
            | a_expr '=' a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "=", $1, $3, @2); }
            | a_expr LE_OP a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "<=", $1, $3, @2); }
            | a_expr GE_OP a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, ">=", $1, $3, @2); }
            | a_expr NE_OP a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "<>", $1, $3, @2); }
            | a_expr qual_Op a_expr             %prec GENERIC_OPERATOR
                { $$ = (Node *) makeA_ExprNode(AEXPR_OP, $2, $1, $3, @2); }
            | qual_Op a_expr                    %prec GENERIC_OPERATOR
                { $$ = (Node *) makeA_ExprNode(AEXPR_OP, $1, nullptr, $2, @1); }
            | a_expr AND a_expr
                { $$ = makeAndExpression($1, $3, @2); }
            | a_expr OR a_expr
                { $$ = makeOrExpression($1, $3, @2); }
            | NOT a_expr
                { $$ = makeNotExpression($2, @1); }
            | NOT_LOOKAHEAD a_expr              %prec NOT
                { $$ = makeNotExpression($2, @1); }
            | a_expr LIKE a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_LIKE, "~~", $1, $3, @2); }
            | a_expr LIKE a_expr ESCAPE a_expr  %prec LIKE
                {
                    Node *escaped = makeEscapeCall("like_escape", list_make2($3, $5), @2);

                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_LIKE, "~~", $1, escaped, @2);
                }
            | a_expr NOT_LOOKAHEAD LIKE a_expr  %prec NOT_LOOKAHEAD
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_LIKE, "!~~", $1, $4, @2); }
            | a_expr NOT_LOOKAHEAD LIKE a_expr ESCAPE a_expr %prec NOT_LOOKAHEAD
                {
                    Node *escaped = makeEscapeCall("like_escape", list_make2($4, $6), @2);

                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_LIKE, "!~~", $1, escaped, @2);
                }
            | a_expr ILIKE a_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_ILIKE, "~~*", $1, $3, @2); }
            | a_expr ILIKE a_expr ESCAPE a_expr %prec ILIKE
                {
                    Node *escaped = makeEscapeCall("like_escape", list_make2($3, $5), @2);

                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_ILIKE, "~~*", $1, escaped, @2);
                }
            | a_expr NOT_LOOKAHEAD ILIKE a_expr %prec NOT_LOOKAHEAD
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_ILIKE, "!~~*", $1, $4, @2); }
            | a_expr NOT_LOOKAHEAD ILIKE a_expr ESCAPE a_expr %prec NOT_LOOKAHEAD
                {
                    Node *escaped = makeEscapeCall("like_escape", list_make2($4, $6), @2);

                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_ILIKE, "!~~*", $1, escaped, @2);
                }
            | a_expr SIMILAR TO a_expr          %prec SIMILAR
                {
                    Node *escaped = makeEscapeCall("similar_to_escape", list_make1($4), @2);

                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_SIMILAR, "~", $1, escaped, @2);
                }
            | a_expr SIMILAR TO a_expr ESCAPE a_expr %prec SIMILAR
                {
                    Node *escaped = makeEscapeCall("similar_to_escape", list_make2($4, $6), @2);

                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_SIMILAR, "~", $1, escaped, @2);
                }
            | a_expr NOT_LOOKAHEAD SIMILAR TO a_expr %prec NOT_LOOKAHEAD
                {
                    Node *escaped = makeEscapeCall("similar_to_escape", list_make1($5), @2);

                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_SIMILAR, "!~", $1, escaped, @2);
                }
            | a_expr NOT_LOOKAHEAD SIMILAR TO a_expr ESCAPE a_expr %prec NOT_LOOKAHEAD
                {
                    Node *escaped = makeEscapeCall("similar_to_escape", list_make2($5, $7), @2);

                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_SIMILAR, "!~", $1, escaped, @2);
                }
            | a_expr IS NULL_P                  %prec IS
                { $$ = makeNullTest($1, IS_NULL, @2); }
            | a_expr ISNULL
                { $$ = makeNullTest($1, IS_NULL, @2); }
            | a_expr IS NOT NULL_P              %prec IS
                { $$ = makeNullTest($1, IS_NOT_NULL, @2); }
            | a_expr NOTNULL
                { $$ = makeNullTest($1, IS_NOT_NULL, @2); }
            | row OVERLAPS row
                {
                    if (list_length($1) != 2)
                        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("wrong number of parameters on left side of OVERLAPS expression"),
                                parser_errposition(@1));
                    if (list_length($3) != 2)
                        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("wrong number of parameters on right side of OVERLAPS expression"),
                                parser_errposition(@3));
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "overlaps"),
                                               list_concat($1, $3), COERCE_SQL_SYNTAX, @2);
                }
            | a_expr IS TRUE_P                  %prec IS
                { $$ = makeBooleanTest($1, IS_TRUE, @2); }
            | a_expr IS NOT TRUE_P              %prec IS
                { $$ = makeBooleanTest($1, IS_NOT_TRUE, @2); }
            | a_expr IS FALSE_P                 %prec IS
                { $$ = makeBooleanTest($1, IS_FALSE, @2); }
            | a_expr IS NOT FALSE_P             %prec IS
                { $$ = makeBooleanTest($1, IS_NOT_FALSE, @2); }
            | a_expr IS UNKNOWN                 %prec IS
                { $$ = makeBooleanTest($1, IS_UNKNOWN, @2); }
            | a_expr IS NOT UNKNOWN             %prec IS
                { $$ = makeBooleanTest($1, IS_NOT_UNKNOWN, @2); }
            | a_expr IS DISTINCT FROM a_expr    %prec IS
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_DISTINCT, "=", $1, $5, @2); }
            | a_expr IS NOT DISTINCT FROM a_expr %prec IS
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_NOT_DISTINCT, "=", $1, $6, @2); }
            | a_expr BETWEEN opt_asymmetric b_expr AND a_expr %prec BETWEEN
                {
                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_BETWEEN, "BETWEEN", $1,
                                                       (Node *) list_make2($4, $6), @2);
                }
            | a_expr NOT_LOOKAHEAD BETWEEN opt_asymmetric b_expr AND a_expr %prec NOT_LOOKAHEAD
                {
                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_NOT_BETWEEN, "NOT BETWEEN", $1,
                                                       (Node *) list_make2($5, $7), @2);
                }
            | a_expr BETWEEN SYMMETRIC b_expr AND a_expr %prec BETWEEN
                {
                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_BETWEEN_SYM, "BETWEEN SYMMETRIC", $1,
                                                       (Node *) list_make2($4, $6), @2);
                }
            | a_expr NOT_LOOKAHEAD BETWEEN SYMMETRIC b_expr AND a_expr %prec NOT_LOOKAHEAD
                {
                    $$ = (Node *) makeSimpleA_ExprNode(AEXPR_NOT_BETWEEN_SYM, "NOT BETWEEN SYMMETRIC",
                                                       $1, (Node *) list_make2($5, $7), @2);
                }
            | a_expr IN_P select_with_parens
                { $$ = makeSubLink(ANY_SUBLINK, $1, NIL, $3, @2); }
            | a_expr IN_P '(' expr_list ')'
                {
                    A_Expr *n = makeSimpleA_ExprNode(AEXPR_IN, "=", $1, (Node *) $4, @2);

                    n->rexpr_list_start = @3;
                    n->rexpr_list_end = @5;
                    $$ = (Node *) n;
                }
            | a_expr NOT_LOOKAHEAD IN_P select_with_parens %prec NOT_LOOKAHEAD
                {
                    /* NOT (x = ANY (query)) */
                    $$ = makeNotExpression(makeSubLink(ANY_SUBLINK, $1, NIL, $4, @2), @2);
                }
            | a_expr NOT_LOOKAHEAD IN_P '(' expr_list ')' %prec NOT_LOOKAHEAD
                {
                    A_Expr *n = makeSimpleA_ExprNode(AEXPR_IN, "<>", $1, (Node *) $5, @2);

                    n->rexpr_list_start = @4;
                    n->rexpr_list_end = @6;
                    $$ = (Node *) n;
                }
            | a_expr subquery_Op sub_type select_with_parens %prec GENERIC_OPERATOR
                { $$ = makeSubLink((SubLinkKind) $3, $1, $2, $4, @2); }
            | a_expr subquery_Op sub_type '(' a_expr ')' %prec GENERIC_OPERATOR
                {
                    A_Expr_Kind kind = $3 == ANY_SUBLINK ? AEXPR_OP_ANY : AEXPR_OP_ALL;

                    $$ = (Node *) makeA_ExprNode(kind, $2, $1, $5, @2);
                }
            | UNIQUE opt_unique_null_treatment select_with_parens
                {
                    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("UNIQUE predicate is not yet implemented"),
                            parser_errposition(@1));
                    $$ = nullptr;
                }
            | a_expr IS DOCUMENT_P              %prec IS
                { $$ = (Node *) makeXmlExpression(IS_DOCUMENT, nullptr, NIL, list_make1($1), @2); }
            | a_expr IS NOT DOCUMENT_P          %prec IS
                {
                    $$ = makeNotExpression((Node *) makeXmlExpression(IS_DOCUMENT, nullptr, NIL,
                                                                      list_make1($1), @2), @2);
                }
            | a_expr IS NORMALIZED              %prec IS
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "is_normalized"),
                                               list_make1($1), COERCE_SQL_SYNTAX, @2);
                }
            | a_expr IS unicode_normal_form NORMALIZED %prec IS
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "is_normalized"),
                                               list_make2($1, makeStringConst($3, @3)),
                                               COERCE_SQL_SYNTAX, @2);
                }
            | a_expr IS NOT NORMALIZED          %prec IS
                {
                    $$ = makeNotExpression((Node *) makeFuncCall(SystemFuncName((char *) "is_normalized"),
                                                                 list_make1($1), COERCE_SQL_SYNTAX, @2),
                                           @2);
                }
            | a_expr IS NOT unicode_normal_form NORMALIZED %prec IS
                {
                    $$ = makeNotExpression((Node *) makeFuncCall(SystemFuncName((char *) "is_normalized"),
                                                                 list_make2($1, makeStringConst($4, @4)),
                                                                 COERCE_SQL_SYNTAX, @2),
                                           @2);
                }
            | a_expr IS json_predicate_type_constraint json_key_uniqueness_constraint_opt %prec IS
                {
                    JsonFormat *format = makeJsonFormat(JS_FORMAT_DEFAULT, JS_ENC_DEFAULT, -1);

                    $$ = (Node *) makeJsonIsPredicate($1, format, $3, $4, @1);
                }
            | a_expr IS NOT json_predicate_type_constraint json_key_uniqueness_constraint_opt %prec IS
                {
                    JsonFormat *format = makeJsonFormat(JS_FORMAT_DEFAULT, JS_ENC_DEFAULT, -1);

                    $$ = makeNotExpression((Node *) makeJsonIsPredicate($1, format, $4, $5, @1), @1);
                }
            | DEFAULT
                {
                    SetToDefault *n = makeNode(SetToDefault);

                    n->location = @1;
                    $$ = (Node *) n;
                }
        ;

b_expr:
            c_expr                              { $$ = $1; }
            | b_expr TYPECAST_OP Typename
                { $$ = makeCastNode($1, $3, @2); }
            | '+' b_expr                        %prec UMINUS
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "+", nullptr, $2, @1); }
            | '-' b_expr                        %prec UMINUS
                { $$ = negateConstant($2, @1); }
            | b_expr '+' b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "+", $1, $3, @2); }
            | b_expr '-' b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "-", $1, $3, @2); }
            | b_expr '*' b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "*", $1, $3, @2); }
            | b_expr '/' b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "/", $1, $3, @2); }
            | b_expr '%' b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "%", $1, $3, @2); }
            | b_expr '^' b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "^", $1, $3, @2); }
            | b_expr '<' b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "<", $1, $3, @2); }
            | b_expr '>' b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, ">", $1, $3, @2); }
            | b_expr '=' b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "=", $1, $3, @2); }
            | b_expr LE_OP b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "<=", $1, $3, @2); }
            | b_expr GE_OP b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, ">=", $1, $3, @2); }
            | b_expr NE_OP b_expr
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_OP, "<>", $1, $3, @2); }
            | b_expr qual_Op b_expr             %prec GENERIC_OPERATOR
                { $$ = (Node *) makeA_ExprNode(AEXPR_OP, $2, $1, $3, @2); }
            | qual_Op b_expr                    %prec GENERIC_OPERATOR
                { $$ = (Node *) makeA_ExprNode(AEXPR_OP, $1, nullptr, $2, @1); }
            | b_expr IS DISTINCT FROM b_expr    %prec IS
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_DISTINCT, "=", $1, $5, @2); }
            | b_expr IS NOT DISTINCT FROM b_expr %prec IS
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_NOT_DISTINCT, "=", $1, $6, @2); }
            | b_expr IS DOCUMENT_P              %prec IS
                { $$ = (Node *) makeXmlExpression(IS_DOCUMENT, nullptr, NIL, list_make1($1), @2); }
            | b_expr IS NOT DOCUMENT_P          %prec IS
                {
                    $$ = makeNotExpression((Node *) makeXmlExpression(IS_DOCUMENT, nullptr, NIL,
                                                                      list_make1($1), @2), @2);
                }
        ;

c_expr:
            columnref                           { $$ = $1; }
            | AexprConst                        { $$ = $1; }
            | PARAM_NUMBER opt_indirection
                {
                    ParamRef *p = makeNode(ParamRef);

                    p->number = $1;
                    p->location = @1;
                    if ($2 != NIL) {
                        A_Indirection *n = makeNode(A_Indirection);

                        n->arg = (Node *) p;
                        n->indirection = checkIndirection($2, yyscanner);
                        $$ = (Node *) n;
                    } else {
                        $$ = (Node *) p;
                    }
                }
            | '(' a_expr ')' opt_indirection
                {
                    if ($4 != NIL) {
                        A_Indirection *n = makeNode(A_Indirection);

                        n->arg = $2;
                        n->indirection = checkIndirection($4, yyscanner);
                        $$ = (Node *) n;
                    } else {
                        $$ = $2;
                    }
                }
            | case_expr                         { $$ = $1; }
            | func_expr                         { $$ = $1; }
            | select_with_parens                %prec UMINUS
                { $$ = makeSubLink(EXPR_SUBLINK, nullptr, NIL, $1, @1); }
            | select_with_parens indirection
                {
                    A_Indirection *n = makeNode(A_Indirection);

                    n->arg = makeSubLink(EXPR_SUBLINK, nullptr, NIL, $1, @1);
                    n->indirection = checkIndirection($2, yyscanner);
                    $$ = (Node *) n;
                }
            | EXISTS select_with_parens
                { $$ = makeSubLink(EXISTS_SUBLINK, nullptr, NIL, $2, @1); }
            | ARRAY select_with_parens
                { $$ = makeSubLink(ARRAY_SUBLINK, nullptr, NIL, $2, @1); }
            | ARRAY array_expr
                {
                    A_ArrayExpr *n = ((A_ArrayExpr *) $2);

                    /* the bracket form, located at ARRAY */
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | explicit_row
                { $$ = makeRowExpr($1, COERCE_EXPLICIT_CALL, @1); }
            | implicit_row
                { $$ = makeRowExpr($1, COERCE_IMPLICIT_CAST, @1); }
            | GROUPING '(' expr_list ')'
                {
                    GroupingFunc *g = makeNode(GroupingFunc);

                    g->args = $3;
                    g->location = @1;
                    $$ = (Node *) g;
                }
        ;

/*
 * A function call. WITHIN GROUP moves the ORDER BY of an ordered-set aggregate out of the
 * parentheses; it does not combine with an ORDER BY, DISTINCT or VARIADIC inside them.
 */
func_application:
            func_name '(' ')'
                { $$ = (Node *) makeFuncCall($1, NIL, COERCE_EXPLICIT_CALL, @1); }
            | func_name '(' func_arg_list opt_sort_clause ')'
                {
                    FuncCall *n = makeFuncCall($1, $3, COERCE_EXPLICIT_CALL, @1);

                    n->agg_order = $4;
                    $$ = (Node *) n;
                }
            | func_name '(' VARIADIC func_arg_expr opt_sort_clause ')'
                {
                    FuncCall *n = makeFuncCall($1, list_make1($4), COERCE_EXPLICIT_CALL, @1);

                    n->func_variadic = true;
                    n->agg_order = $5;
                    $$ = (Node *) n;
                }
            | func_name '(' func_arg_list ',' VARIADIC func_arg_expr opt_sort_clause ')'
                {
                    FuncCall *n = makeFuncCall($1, lappend($3, $6), COERCE_EXPLICIT_CALL, @1);

                    n->func_variadic = true;
                    n->agg_order = $7;
                    $$ = (Node *) n;
                }
            | func_name '(' ALL func_arg_list opt_sort_clause ')'
                {
                    FuncCall *n = makeFuncCall($1, $4, COERCE_EXPLICIT_CALL, @1);

                    n->agg_order = $5;
                    $$ = (Node *) n;
                }
            | func_name '(' DISTINCT func_arg_list opt_sort_clause ')'
                {
                    FuncCall *n = makeFuncCall($1, $4, COERCE_EXPLICIT_CALL, @1);

                    n->agg_order = $5;
                    n->agg_distinct = true;
                    $$ = (Node *) n;
                }
            | func_name '(' '*' ')'
                {
                    FuncCall *n = makeFuncCall($1, NIL, COERCE_EXPLICIT_CALL, @1);

                    n->agg_star = true;
                    $$ = (Node *) n;
                }
        ;

func_expr:
            func_application within_group_clause filter_clause over_clause
                {
                    FuncCall *n = (FuncCall *) $1;

                    if ($2 != NIL) {
                        if (n->agg_order != NIL)
                            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                    errmsg("cannot use multiple ORDER BY clauses with WITHIN GROUP"),
                                    parser_errposition(@2));
                        if (n->agg_distinct)
                            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                    errmsg("cannot use DISTINCT with WITHIN GROUP"),
                                    parser_errposition(@2));
                        if (n->func_variadic)
                            ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                    errmsg("cannot use VARIADIC with WITHIN GROUP"),
                                    parser_errposition(@2));
                        n->agg_order = $2;
                        n->agg_within_group = true;
                    }
                    n->agg_filter = $3;
                    n->over = $4;
                    $$ = (Node *) n;
                }
            | json_aggregate_func filter_clause over_clause
                {
                    JsonAggConstructor *constructor = IsA($1, JsonObjectAgg)
                        ? ((JsonObjectAgg *) $1)->constructor
                        : ((JsonArrayAgg *) $1)->constructor;

                    constructor->agg_filter = $2;
                    constructor->over = $3;
                    $$ = $1;
                }
            | func_expr_common_subexpr          { $$ = $1; }
        ;

/* A call without window decorations: the form FROM items and index expressions take. */
func_expr_windowless:
            func_application                    { $$ = $1; }
            | func_expr_common_subexpr          { $$ = $1; }
            | json_aggregate_func               { $$ = $1; }
        ;

/* The SQL-standard special forms, each made a call of a built-in function or a node. */
func_expr_common_subexpr:
            COLLATION FOR '(' a_expr ')'
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "qz_collation_for"),
                                               list_make1($4), COERCE_SQL_SYNTAX, @1);
                }
            | CURRENT_DATE
                { $$ = makeSqlValueFunction(SVFOP_CURRENT_DATE, -1, @1); }
            | CURRENT_TIME
                { $$ = makeSqlValueFunction(SVFOP_CURRENT_TIME, -1, @1); }
            | CURRENT_TIME '(' Iconst ')'
                { $$ = makeSqlValueFunction(SVFOP_CURRENT_TIME_N, $3, @1); }
            | CURRENT_TIMESTAMP
                { $$ = makeSqlValueFunction(SVFOP_CURRENT_TIMESTAMP, -1, @1); }
            | CURRENT_TIMESTAMP '(' Iconst ')'
                { $$ = makeSqlValueFunction(SVFOP_CURRENT_TIMESTAMP_N, $3, @1); }
            | LOCALTIME
                { $$ = makeSqlValueFunction(SVFOP_LOCALTIME, -1, @1); }
            | LOCALTIME '(' Iconst ')'
                { $$ = makeSqlValueFunction(SVFOP_LOCALTIME_N, $3, @1); }
            | LOCALTIMESTAMP
                { $$ = makeSqlValueFunction(SVFOP_LOCALTIMESTAMP, -1, @1); }
            | LOCALTIMESTAMP '(' Iconst ')'
                { $$ = makeSqlValueFunction(SVFOP_LOCALTIMESTAMP_N, $3, @1); }
            | CURRENT_ROLE
                { $$ = makeSqlValueFunction(SVFOP_CURRENT_ROLE, -1, @1); }
            | CURRENT_USER
                { $$ = makeSqlValueFunction(SVFOP_CURRENT_USER, -1, @1); }
            | SESSION_USER
                { $$ = makeSqlValueFunction(SVFOP_SESSION_USER, -1, @1); }
            | SYSTEM_USER
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "system_user"), NIL,
                                               COERCE_SQL_SYNTAX, @1);
                }
            | USER
                { $$ = makeSqlValueFunction(SVFOP_USER, -1, @1); }
            | CURRENT_CATALOG
                { $$ = makeSqlValueFunction(SVFOP_CURRENT_CATALOG, -1, @1); }
            | CURRENT_SCHEMA
                { $$ = makeSqlValueFunction(SVFOP_CURRENT_SCHEMA, -1, @1); }
            | CAST '(' a_expr AS Typename ')'
                { $$ = makeCastNode($3, $5, @1); }
            | EXTRACT '(' extract_list ')'
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "extract"), $3,
                                               COERCE_SQL_SYNTAX, @1);
                }
            | NORMALIZE '(' a_expr ')'
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "normalize"), list_make1($3),
                                               COERCE_SQL_SYNTAX, @1);
                }
            | NORMALIZE '(' a_expr ',' unicode_normal_form ')'
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "normalize"),
                                               list_make2($3, makeStringConst($5, @5)),
                                               COERCE_SQL_SYNTAX, @1);
                }
            | OVERLAY '(' overlay_list ')'
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "overlay"), $3,
                                               COERCE_SQL_SYNTAX, @1);
                }
            | OVERLAY '(' func_arg_list_opt ')'
                {
                    /* an ordinary call of a function that happens to be named overlay */
                    $$ = (Node *) makeFuncCall(list_make1(makeString((char *) "overlay")), $3,
                                               COERCE_EXPLICIT_CALL, @1);
                }
            | POSITION '(' position_list ')'
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "position"), $3,
                                               COERCE_SQL_SYNTAX, @1);
                }
            | SUBSTRING '(' substr_list ')'
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "substring"), $3,
                                               COERCE_SQL_SYNTAX, @1);
                }
            | SUBSTRING '(' func_arg_list_opt ')'
                {
                    $$ = (Node *) makeFuncCall(list_make1(makeString((char *) "substring")), $3,
                                               COERCE_EXPLICIT_CALL, @1);
                }
            | TREAT '(' a_expr AS Typename ')'
                {
                    /* a call of the conversion function named after the type */
                    $$ = (Node *) makeFuncCall(SystemFuncName(((String *) llast($5->names))->strval),
                                               list_make1($3), COERCE_EXPLICIT_CALL, @1);
                }
            | TRIM '(' BOTH trim_list ')'
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "btrim"), $4,
                                               COERCE_SQL_SYNTAX, @1);
                }
            | TRIM '(' LEADING trim_list ')'
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "ltrim"), $4,
                                               COERCE_SQL_SYNTAX, @1);
                }
            | TRIM '(' TRAILING trim_list ')'
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "rtrim"), $4,
                                               COERCE_SQL_SYNTAX, @1);
                }
            | TRIM '(' trim_list ')'
                {
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "btrim"), $3,
                                               COERCE_SQL_SYNTAX, @1);
                }
            | NULLIF '(' a_expr ',' a_expr ')'
                { $$ = (Node *) makeSimpleA_ExprNode(AEXPR_NULLIF, "=", $3, $5, @1); }
            | COALESCE '(' expr_list ')'
                {
                    CoalesceExpr *c = makeNode(CoalesceExpr);

                    c->args = $3;
                    c->location = @1;
                    $$ = (Node *) c;
                }
            | GREATEST '(' expr_list ')'
                {
                    MinMaxExpr *v = makeNode(MinMaxExpr);

                    v->args = $3;
                    v->op = IS_GREATEST;
                    v->location = @1;
                    $$ = (Node *) v;
                }
            | LEAST '(' expr_list ')'
                {
                    MinMaxExpr *v = makeNode(MinMaxExpr);

                    v->args = $3;
                    v->op = IS_LEAST;
                    v->location = @1;
                    $$ = (Node *) v;
                }
            | XMLCONCAT '(' expr_list ')'
                { $$ = (Node *) makeXmlExpression(IS_XMLCONCAT, nullptr, NIL, $3, @1); }
            | XMLELEMENT '(' NAME_P ColLabel ')'
                { $$ = (Node *) makeXmlExpression(IS_XMLELEMENT, $4, NIL, NIL, @1); }
            | XMLELEMENT '(' NAME_P ColLabel ',' xml_attributes ')'
                { $$ = (Node *) makeXmlExpression(IS_XMLELEMENT, $4, $6, NIL, @1); }
            | XMLELEMENT '(' NAME_P ColLabel ',' expr_list ')'
                { $$ = (Node *) makeXmlExpression(IS_XMLELEMENT, $4, NIL, $6, @1); }
            | XMLELEMENT '(' NAME_P ColLabel ',' xml_attributes ',' expr_list ')'
                { $$ = (Node *) makeXmlExpression(IS_XMLELEMENT, $4, $6, $8, @1); }
            | XMLEXISTS '(' c_expr xmlexists_argument ')'
                {
                    /* xmlexists(path, doc) */
                    $$ = (Node *) makeFuncCall(SystemFuncName((char *) "xmlexists"),
                                               list_make2($3, $4), COERCE_SQL_SYNTAX, @1);
                }
            | XMLFOREST '(' xml_attribute_list ')'
                { $$ = (Node *) makeXmlExpression(IS_XMLFOREST, nullptr, $3, NIL, @1); }
            | XMLPARSE '(' document_or_content a_expr xml_whitespace_option ')'
                {
                    XmlExpr *x = makeXmlExpression(IS_XMLPARSE, nullptr, NIL,
                                                   list_make2($4, makeBooleanConstant($5, -1)), @1);

                    x->xmloption = (XmlOptionKind) $3;
                    $$ = (Node *) x;
                }
            | XMLPI '(' NAME_P ColLabel ')'
                { $$ = (Node *) makeXmlExpression(IS_XMLPI, $4, NIL, NIL, @1); }
            | XMLPI '(' NAME_P ColLabel ',' a_expr ')'
                { $$ = (Node *) makeXmlExpression(IS_XMLPI, $4, NIL, list_make1($6), @1); }
            | XMLROOT '(' a_expr ',' xml_root_version opt_xml_root_standalone ')'
                {
                    $$ = (Node *) makeXmlExpression(IS_XMLROOT, nullptr, NIL,
                                                    list_make3($3, $5, $6), @1);
                }
            | XMLSERIALIZE '(' document_or_content a_expr AS SimpleTypename xml_indent_option ')'
                {
                    XmlSerialize *n = makeNode(XmlSerialize);

                    n->xmloption = (XmlOptionKind) $3;
                    n->expr = $4;
                    n->typeName = $6;
                    n->indent = $7;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | JSON_OBJECT '(' func_arg_list ')'
                {
                    /* the old function with arguments of its own */
                    $$ = (Node *) makeFuncCall(list_make1(makeString((char *) "json_object")), $3,
                                               COERCE_EXPLICIT_CALL, @1);
                }
            | JSON_OBJECT '(' json_name_and_value_list json_object_constructor_null_clause_opt
              json_key_uniqueness_constraint_opt json_returning_clause_opt ')'
                {
                    JsonObjectConstructor *n = makeNode(JsonObjectConstructor);

                    n->exprs = $3;
                    n->absent_on_null = $4;
                    n->unique = $5;
                    n->output = $6;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | JSON_OBJECT '(' json_returning_clause_opt ')'
                {
                    JsonObjectConstructor *n = makeNode(JsonObjectConstructor);

                    n->exprs = NIL;
                    n->absent_on_null = false;
                    n->unique = false;
                    n->output = $3;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | JSON_ARRAY '(' json_value_expr_list json_array_constructor_null_clause_opt
              json_returning_clause_opt ')'
                {
                    JsonArrayConstructor *n = makeNode(JsonArrayConstructor);

                    n->exprs = $3;
                    n->absent_on_null = $4;
                    n->output = $5;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | JSON_ARRAY '(' select_no_parens json_format_clause_opt json_returning_clause_opt ')'
                {
                    JsonArrayQueryConstructor *n = makeNode(JsonArrayQueryConstructor);

                    n->query = $3;
                    n->format = $4;
                    n->absent_on_null = true;
                    n->output = $5;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | JSON_ARRAY '(' json_returning_clause_opt ')'
                {
                    JsonArrayConstructor *n = makeNode(JsonArrayConstructor);

                    n->exprs = NIL;
                    n->absent_on_null = true;
                    n->output = $3;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | JSON '(' json_value_expr json_key_uniqueness_constraint_opt ')'
                {
                    JsonParseExpr *n = makeNode(JsonParseExpr);

                    n->expr = $3;
                    n->unique_keys = $4;
                    n->output = nullptr;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | JSON_SCALAR '(' a_expr ')'
                {
                    JsonScalarExpr *n = makeNode(JsonScalarExpr);

                    n->expr = $3;
                    n->output = nullptr;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | JSON_SERIALIZE '(' json_value_expr json_returning_clause_opt ')'
                {
                    JsonSerializeExpr *n = makeNode(JsonSerializeExpr);

                    n->expr = $3;
                    n->output = $4;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | MERGE_ACTION '(' ')'
                {
                    MergeSupportFunc *m = makeNode(MergeSupportFunc);

                    m->msftype = TEXTOID;
                    m->location = @1;
                    $$ = (Node *) m;
                }
            | JSON_QUERY '(' json_value_expr ',' a_expr json_passing_clause_opt
              json_returning_clause_opt json_wrapper_behavior json_quotes_clause_opt
              json_behavior_clause_opt ')'
                {
                    JsonFuncExpr *n = makeJsonFuncExpr(JSON_QUERY_OP, $3, $5, $6, @1);

                    n->output = $7;
                    n->wrapper = $8;
                    n->quotes = $9;
                    n->on_empty = (JsonBehavior *) linitial($10);
                    n->on_error = (JsonBehavior *) list_nth($10, 1);
                    $$ = (Node *) n;
                }
            | JSON_EXISTS '(' json_value_expr ',' a_expr json_passing_clause_opt
              json_on_error_clause_opt ')'
                {
                    JsonFuncExpr *n = makeJsonFuncExpr(JSON_EXISTS_OP, $3, $5, $6, @1);

                    n->output = nullptr;
                    n->on_error = $7;
                    $$ = (Node *) n;
                }
            | JSON_VALUE '(' json_value_expr ',' a_expr json_passing_clause_opt
              json_returning_clause_opt json_behavior_clause_opt ')'
                {
                    JsonFuncExpr *n = makeJsonFuncExpr(JSON_VALUE_OP, $3, $5, $6, @1);

                    n->output = $7;
                    n->on_empty = (JsonBehavior *) linitial($8);
                    n->on_error = (JsonBehavior *) list_nth($8, 1);
                    $$ = (Node *) n;
                }
        ;

/* XMLROOT's version: an expression or NO VALUE (a null constant). */
xml_root_version:
            VERSION_P a_expr                    { $$ = $2; }
            | VERSION_P NO VALUE_P              { $$ = makeNullConstant(-1); }
        ;

opt_xml_root_standalone:
            ',' STANDALONE_P YES_P              { $$ = makeIntegerConstant(XML_STANDALONE_YES, -1); }
            | ',' STANDALONE_P NO               { $$ = makeIntegerConstant(XML_STANDALONE_NO, -1); }
            | ',' STANDALONE_P NO VALUE_P       { $$ = makeIntegerConstant(XML_STANDALONE_NO_VALUE, -1); }
            | /* EMPTY */                       { $$ = makeIntegerConstant(XML_STANDALONE_OMITTED, -1); }
        ;

xml_attributes:
            XMLATTRIBUTES '(' xml_attribute_list ')' { $$ = $3; }
        ;

xml_attribute_list:
            xml_attribute_el                    { $$ = list_make1($1); }
            | xml_attribute_list ',' xml_attribute_el { $$ = lappend($1, $3); }
        ;

xml_attribute_el:
            a_expr AS ColLabel                  { $$ = (Node *) makeResTarget($3, $1, @1); }
            | a_expr                            { $$ = (Node *) makeResTarget(nullptr, $1, @1); }
        ;

document_or_content:
            DOCUMENT_P                          { $$ = XMLOPTION_DOCUMENT; }
            | CONTENT_P                         { $$ = XMLOPTION_CONTENT; }
        ;

xml_indent_option:
            INDENT                              { $$ = true; }
            | NO INDENT                         { $$ = false; }
            | /* EMPTY */                       { $$ = false; }
        ;

xml_whitespace_option:
            PRESERVE WHITESPACE_P               { $$ = true; }
            | STRIP_P WHITESPACE_P              { $$ = false; }
            | /* EMPTY */                       { $$ = false; }
        ;

/* The document of XMLEXISTS and XMLTABLE; the passing mechanism is accepted and ignored. */
xmlexists_argument:
            PASSING c_expr                      { $$ = $2; }
            | PASSING c_expr xml_passing_mech   { $$ = $2; }
            | PASSING xml_passing_mech c_expr   { $$ = $3; }
            | PASSING xml_passing_mech c_expr xml_passing_mech { $$ = $3; }
        ;

xml_passing_mech:
            BY REF_P
            | BY VALUE_P
        ;

within_group_clause:
            WITHIN GROUP_P '(' sort_clause ')'  { $$ = $4; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

filter_clause:
            FILTER '(' WHERE a_expr ')'         { $$ = $4; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

/*
 * Window definitions. OVER name refers to a window of the WINDOW clause with the default
 * frame; a parenthesised specification may build on a named window.
 */
window_clause:
            WINDOW window_definition_list       { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

window_definition_list:
            window_definition                   { $$ = list_make1($1); }
            | window_definition_list ',' window_definition { $$ = lappend($1, $3); }
        ;

window_definition:
            ColId AS window_specification
                {
                    $$ = $3;
                    $$->name = $1;
                }
        ;

over_clause:
            OVER window_specification           { $$ = $2; }
            | OVER ColId
                {
                    $$ = makeNode(WindowDef);
                    $$->name = $2;
                    $$->refname = nullptr;
                    $$->partitionClause = NIL;
                    $$->orderClause = NIL;
                    $$->frameOptions = FRAMEOPTION_DEFAULTS;
                    $$->startOffset = nullptr;
                    $$->endOffset = nullptr;
                    $$->location = @2;
                }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

window_specification:
            '(' opt_existing_window_name opt_partition_clause opt_sort_clause opt_frame_clause ')'
                {
                    $$ = $5;
                    $$->name = nullptr;
                    $$->refname = $2;
                    $$->partitionClause = $3;
                    $$->orderClause = $4;
                    $$->location = @1;
                }
        ;

/*
 * An empty window name gives way to PARTITION, RANGE, ROWS and GROUPS (see the
 * precedence declarations): "over (rows ...)" starts a frame.
 */
opt_existing_window_name:
            ColId                               { $$ = $1; }
            | /* EMPTY */                       %prec GENERIC_OPERATOR
                { $$ = nullptr; }
        ;

opt_partition_clause:
            PARTITION BY expr_list              { $$ = $3; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

opt_frame_clause:
            RANGE frame_extent opt_window_exclusion_clause
                {
                    $$ = $2;
                    $$->frameOptions |= FRAMEOPTION_NONDEFAULT | FRAMEOPTION_RANGE | $3;
                }
            | ROWS frame_extent opt_window_exclusion_clause
                {
                    $$ = $2;
                    $$->frameOptions |= FRAMEOPTION_NONDEFAULT | FRAMEOPTION_ROWS | $3;
                }
            | GROUPS frame_extent opt_window_exclusion_clause
                {
                    $$ = $2;
                    $$->frameOptions |= FRAMEOPTION_NONDEFAULT | FRAMEOPTION_GROUPS | $3;
                }
            | /* EMPTY */
                {
                    $$ = makeNode(WindowDef);
                    $$->frameOptions = FRAMEOPTION_DEFAULTS;
                    $$->startOffset = nullptr;
                    $$->endOffset = nullptr;
                }
        ;

/*
 * A frame extent. A single bound is the start, the end being the current row; with
 * BETWEEN, the end bound's start bits are shifted into the end bits.
 */
frame_extent:
            frame_bound
                {
                    WindowDef *n = $1;

                    if (n->frameOptions & FRAMEOPTION_START_UNBOUNDED_FOLLOWING)
                        ereport(ERROR, errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame start cannot be UNBOUNDED FOLLOWING"),
                                parser_errposition(@1));
                    if (n->frameOptions & FRAMEOPTION_START_OFFSET_FOLLOWING)
                        ereport(ERROR, errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame starting from following row cannot end with current row"),
                                parser_errposition(@1));
                    n->frameOptions |= FRAMEOPTION_END_CURRENT_ROW;
                    $$ = n;
                }
            | BETWEEN frame_bound AND frame_bound
                {
                    WindowDef *start = $2;
                    WindowDef *end = $4;
                    int32 options = start->frameOptions | (end->frameOptions << 1) |
                                    FRAMEOPTION_BETWEEN;

                    if (options & FRAMEOPTION_START_UNBOUNDED_FOLLOWING)
                        ereport(ERROR, errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame start cannot be UNBOUNDED FOLLOWING"),
                                parser_errposition(@2));
                    if (options & FRAMEOPTION_END_UNBOUNDED_PRECEDING)
                        ereport(ERROR, errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame end cannot be UNBOUNDED PRECEDING"),
                                parser_errposition(@4));
                    if ((options & FRAMEOPTION_START_CURRENT_ROW) &&
                        (options & FRAMEOPTION_END_OFFSET_PRECEDING))
                        ereport(ERROR, errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame starting from current row cannot have preceding rows"),
                                parser_errposition(@4));
                    if ((options & FRAMEOPTION_START_OFFSET_FOLLOWING) &&
                        (options & (FRAMEOPTION_END_OFFSET_PRECEDING | FRAMEOPTION_END_CURRENT_ROW)))
                        ereport(ERROR, errcode(ERRCODE_WINDOWING_ERROR),
                                errmsg("frame starting from following row cannot have preceding rows"),
                                parser_errposition(@4));
                    start->frameOptions = options;
                    start->endOffset = end->startOffset;
                    $$ = start;
                }
        ;

/* A bound in the start position; the caller moves it to the end position. */
frame_bound:
            UNBOUNDED PRECEDING
                { $$ = makeFrameBound(FRAMEOPTION_START_UNBOUNDED_PRECEDING, nullptr); }
            | UNBOUNDED FOLLOWING
                { $$ = makeFrameBound(FRAMEOPTION_START_UNBOUNDED_FOLLOWING, nullptr); }
            | CURRENT_P ROW
                { $$ = makeFrameBound(FRAMEOPTION_START_CURRENT_ROW, nullptr); }
            | a_expr PRECEDING
                { $$ = makeFrameBound(FRAMEOPTION_START_OFFSET_PRECEDING, $1); }
            | a_expr FOLLOWING
                { $$ = makeFrameBound(FRAMEOPTION_START_OFFSET_FOLLOWING, $1); }
        ;

opt_window_exclusion_clause:
            EXCLUDE CURRENT_P ROW               { $$ = FRAMEOPTION_EXCLUDE_CURRENT_ROW; }
            | EXCLUDE GROUP_P                   { $$ = FRAMEOPTION_EXCLUDE_GROUP; }
            | EXCLUDE TIES                      { $$ = FRAMEOPTION_EXCLUDE_TIES; }
            | EXCLUDE NO OTHERS                 { $$ = 0; }
            | /* EMPTY */                       { $$ = 0; }
        ;

/* Rows: ROW(...) is explicit; a parenthesised list of two or more is implicit. */
row:
            explicit_row                        { $$ = $1; }
            | implicit_row                      { $$ = $1; }
        ;

explicit_row:
            ROW '(' expr_list ')'               { $$ = $3; }
            | ROW '(' ')'                       { $$ = NIL; }
        ;

implicit_row:
            '(' expr_list ',' a_expr ')'        { $$ = lappend($2, $4); }
        ;

sub_type:
            ANY                                 { $$ = ANY_SUBLINK; }
            | SOME                              { $$ = ANY_SUBLINK; }
            | ALL                               { $$ = ALL_SUBLINK; }
        ;

all_Op:
            GENERIC_OPERATOR                    { $$ = $1; }
            | MathOp                            { $$ = $1; }
        ;

MathOp:
            '+'                                 { $$ = (char *) "+"; }
            | '-'                               { $$ = (char *) "-"; }
            | '*'                               { $$ = (char *) "*"; }
            | '/'                               { $$ = (char *) "/"; }
            | '%'                               { $$ = (char *) "%"; }
            | '^'                               { $$ = (char *) "^"; }
            | '<'                               { $$ = (char *) "<"; }
            | '>'                               { $$ = (char *) ">"; }
            | '='                               { $$ = (char *) "="; }
            | LE_OP                             { $$ = (char *) "<="; }
            | GE_OP                             { $$ = (char *) ">="; }
            | NE_OP                             { $$ = (char *) "<>"; }
        ;

qual_Op:
            GENERIC_OPERATOR                    { $$ = list_make1(makeString($1)); }
            | OPERATOR '(' any_operator ')'     { $$ = $3; }
        ;

qual_all_Op:
            all_Op                              { $$ = list_make1(makeString($1)); }
            | OPERATOR '(' any_operator ')'     { $$ = $3; }
        ;

/* The operator of op ANY/ALL; LIKE and ILIKE may stand there too. */
subquery_Op:
            all_Op                              { $$ = list_make1(makeString($1)); }
            | OPERATOR '(' any_operator ')'     { $$ = $3; }
            | LIKE                              { $$ = list_make1(makeString((char *) "~~")); }
            | NOT_LOOKAHEAD LIKE                { $$ = list_make1(makeString((char *) "!~~")); }
            | ILIKE                             { $$ = list_make1(makeString((char *) "~~*")); }
            | NOT_LOOKAHEAD ILIKE               { $$ = list_make1(makeString((char *) "!~~*")); }
        ;

expr_list:
            a_expr                              { $$ = list_make1($1); }
            | expr_list ',' a_expr              { $$ = lappend($1, $3); }
        ;

func_arg_list:
            func_arg_expr                       { $$ = list_make1($1); }
            | func_arg_list ',' func_arg_expr   { $$ = lappend($1, $3); }
        ;

/* An argument; name := value and name => value name the parameter. */
func_arg_expr:
            a_expr                              { $$ = $1; }
            | arg_name ASSIGN_OP a_expr         { $$ = makeNamedArgument($1, $3, @1); }
            | arg_name ARROW_OP a_expr          { $$ = makeNamedArgument($1, $3, @1); }
        ;

/* The name of a named argument: any word but a reserved keyword. */
arg_name:
            type_function_name                  { $$ = $1; }
            | col_name_keyword                  { $$ = pstrdup($1); }
        ;

func_arg_list_opt:
            func_arg_list                       { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

array_expr:
            '[' expr_list ']'                   { $$ = makeArrayConstructor($2, @1, @3); }
            | '[' array_expr_list ']'           { $$ = makeArrayConstructor($2, @1, @3); }
            | '[' ']'                           { $$ = makeArrayConstructor(NIL, @1, @2); }
        ;

array_expr_list:
            array_expr                          { $$ = list_make1($1); }
            | array_expr_list ',' array_expr    { $$ = lappend($1, $3); }
        ;

/* EXTRACT's field is passed as a string: a name, a string, or a date-time keyword. */
extract_list:
            extract_arg FROM a_expr             { $$ = list_make2(makeStringConst($1, @1), $3); }
        ;

extract_arg:
            IDENTIFIER                          { $$ = $1; }
            | YEAR_P                            { $$ = (char *) "year"; }
            | MONTH_P                           { $$ = (char *) "month"; }
            | DAY_P                             { $$ = (char *) "day"; }
            | HOUR_P                            { $$ = (char *) "hour"; }
            | MINUTE_P                          { $$ = (char *) "minute"; }
            | SECOND_P                          { $$ = (char *) "second"; }
            | Sconst                            { $$ = $1; }
        ;

unicode_normal_form:
            NFC                                 { $$ = (char *) "NFC"; }
            | NFD                               { $$ = (char *) "NFD"; }
            | NFKC                              { $$ = (char *) "NFKC"; }
            | NFKD                              { $$ = (char *) "NFKD"; }
        ;

overlay_list:
            a_expr PLACING a_expr FROM a_expr FOR a_expr { $$ = list_make4($1, $3, $5, $7); }
            | a_expr PLACING a_expr FROM a_expr { $$ = list_make3($1, $3, $5); }
        ;

/* POSITION(a IN b) calls position(b, a). */
position_list:
            b_expr IN_P b_expr                  { $$ = list_make2($3, $1); }
        ;

substr_list:
            a_expr FROM a_expr FOR a_expr       { $$ = list_make3($1, $3, $5); }
            | a_expr FOR a_expr FROM a_expr     { $$ = list_make3($1, $5, $3); }
            | a_expr FROM a_expr                { $$ = list_make2($1, $3); }
            | a_expr FOR a_expr
                {
                    /* from the first character; the length must be an integer */
                    $$ = list_make3($1, makeIntegerConstant(1, -1),
                                    makeCastNode($3, SystemTypeName((char *) "int4"), -1));
                }
            | a_expr SIMILAR a_expr ESCAPE a_expr { $$ = list_make3($1, $3, $5); }
        ;

/* The characters to remove come last. */
trim_list:
            a_expr FROM expr_list               { $$ = lappend($3, $1); }
            | FROM expr_list                    { $$ = $2; }
            | expr_list                         { $$ = $1; }
        ;


case_expr:
            CASE case_arg when_clause_list case_default END_P
                {
                    CaseExpr *c = makeNode(CaseExpr);

                    c->casetype = InvalidOid;
                    c->arg = $2;
                    c->args = $3;
                    c->defresult = $4;
                    c->location = @1;
                    $$ = (Node *) c;
                }
        ;

when_clause_list:
            when_clause                         { $$ = list_make1($1); }
            | when_clause_list when_clause      { $$ = lappend($1, $2); }
        ;

when_clause:
            WHEN a_expr THEN a_expr
                {
                    CaseWhen *w = makeNode(CaseWhen);

                    w->expr = $2;
                    w->result = $4;
                    w->location = @1;
                    $$ = (Node *) w;
                }
        ;

case_default:
            ELSE a_expr                         { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

case_arg:
            a_expr                              { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

columnref:
            ColId                               { $$ = makeColumnReference($1, NIL, @1, yyscanner); }
            | ColId indirection                 { $$ = makeColumnReference($1, $2, @1, yyscanner); }
        ;

indirection_el:
            '.' attr_name                       { $$ = (Node *) makeString($2); }
            | '.' '*'                           { $$ = (Node *) makeNode(A_Star); }
            | '[' a_expr ']'
                {
                    A_Indices *ai = makeNode(A_Indices);

                    ai->is_slice = false;
                    ai->lidx = nullptr;
                    ai->uidx = $2;
                    $$ = (Node *) ai;
                }
            | '[' opt_slice_bound ':' opt_slice_bound ']'
                {
                    A_Indices *ai = makeNode(A_Indices);

                    ai->is_slice = true;
                    ai->lidx = $2;
                    ai->uidx = $4;
                    $$ = (Node *) ai;
                }
        ;

opt_slice_bound:
            a_expr                              { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

indirection:
            indirection_el                      { $$ = list_make1($1); }
            | indirection indirection_el        { $$ = lappend($1, $2); }
        ;

opt_indirection:
            /* EMPTY */                         { $$ = NIL; }
            | opt_indirection indirection_el    { $$ = lappend($1, $2); }
        ;

opt_asymmetric:
            ASYMMETRIC                          { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

opt_unique_null_treatment:
            NULLS DISTINCT                      { $$ = false; }
            | NULLS NOT DISTINCT                { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

/*****************************************************************************
 * SQL/JSON pieces
 *****************************************************************************/

json_value_expr:
            a_expr json_format_clause_opt
                { $$ = makeJsonValueExpr($1, nullptr, $2); }
        ;

json_format_clause:
            FORMAT_LOOKAHEAD JSON ENCODING name
                { $$ = makeJsonFormat(JS_FORMAT_JSON, jsonEncodingByName($4, @4, yyscanner), @1); }
            | FORMAT_LOOKAHEAD JSON
                { $$ = makeJsonFormat(JS_FORMAT_JSON, JS_ENC_DEFAULT, @1); }
        ;

json_format_clause_opt:
            json_format_clause                  { $$ = $1; }
            | /* EMPTY */                       { $$ = makeJsonFormat(JS_FORMAT_DEFAULT, JS_ENC_DEFAULT, -1); }
        ;

json_quotes_clause_opt:
            KEEP QUOTES ON SCALAR STRING_P      { $$ = JS_QUOTES_KEEP; }
            | KEEP QUOTES                       { $$ = JS_QUOTES_KEEP; }
            | OMIT QUOTES ON SCALAR STRING_P    { $$ = JS_QUOTES_OMIT; }
            | OMIT QUOTES                       { $$ = JS_QUOTES_OMIT; }
            | /* EMPTY */                       { $$ = JS_QUOTES_UNSPEC; }
        ;

json_wrapper_behavior:
            WITHOUT WRAPPER                     { $$ = JSW_NONE; }
            | WITHOUT ARRAY WRAPPER             { $$ = JSW_NONE; }
            | WITH WRAPPER                      { $$ = JSW_UNCONDITIONAL; }
            | WITH ARRAY WRAPPER                { $$ = JSW_UNCONDITIONAL; }
            | WITH CONDITIONAL ARRAY WRAPPER    { $$ = JSW_CONDITIONAL; }
            | WITH UNCONDITIONAL ARRAY WRAPPER  { $$ = JSW_UNCONDITIONAL; }
            | WITH CONDITIONAL WRAPPER          { $$ = JSW_CONDITIONAL; }
            | WITH UNCONDITIONAL WRAPPER        { $$ = JSW_UNCONDITIONAL; }
            | /* EMPTY */                       { $$ = JSW_UNSPEC; }
        ;

json_behavior:
            DEFAULT a_expr
                { $$ = makeJsonBehavior(JSON_BEHAVIOR_DEFAULT, $2, @1); }
            | json_behavior_type
                { $$ = makeJsonBehavior((JsonBehaviorKind) $1, nullptr, @1); }
        ;

json_behavior_type:
            ERROR_P                             { $$ = JSON_BEHAVIOR_ERROR; }
            | NULL_P                            { $$ = JSON_BEHAVIOR_NULL; }
            | TRUE_P                            { $$ = JSON_BEHAVIOR_TRUE; }
            | FALSE_P                           { $$ = JSON_BEHAVIOR_FALSE; }
            | UNKNOWN                           { $$ = JSON_BEHAVIOR_UNKNOWN; }
            | EMPTY_P ARRAY                     { $$ = JSON_BEHAVIOR_EMPTY_ARRAY; }
            | EMPTY_P OBJECT_P                  { $$ = JSON_BEHAVIOR_EMPTY_OBJECT; }
            /* EMPTY alone means EMPTY ARRAY */
            | EMPTY_P                           { $$ = JSON_BEHAVIOR_EMPTY_ARRAY; }
        ;

/* (on empty, on error); the one not written is null. */
json_behavior_clause_opt:
            json_behavior ON EMPTY_P
                { $$ = list_make2($1, nullptr); }
            | json_behavior ON ERROR_P
                { $$ = list_make2(nullptr, $1); }
            | json_behavior ON EMPTY_P json_behavior ON ERROR_P
                { $$ = list_make2($1, $4); }
            | /* EMPTY */
                { $$ = list_make2(nullptr, nullptr); }
        ;

json_on_error_clause_opt:
            json_behavior ON ERROR_P            { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

json_returning_clause_opt:
            RETURNING Typename json_format_clause_opt
                {
                    JsonOutput *n = makeNode(JsonOutput);

                    n->typeName = $2;
                    n->returning = makeNode(JsonReturning);
                    n->returning->format = $3;
                    $$ = n;
                }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

json_passing_clause_opt:
            PASSING json_arguments              { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

json_arguments:
            json_argument                       { $$ = list_make1($1); }
            | json_arguments ',' json_argument  { $$ = lappend($1, $3); }
        ;

json_argument:
            json_value_expr AS ColLabel
                {
                    JsonArgument *n = makeNode(JsonArgument);

                    n->val = $1;
                    n->name = $3;
                    $$ = (Node *) n;
                }
        ;

/*
 * "IS JSON" alone gives way to a following VALUE, ARRAY, OBJECT or SCALAR, "WITH UNIQUE"
 * to a following KEYS, and an empty uniqueness clause to WITH and WITHOUT: the words are
 * read as part of the predicate, not as an output label or as a clause that could follow
 * an expression (a wrapper clause of JSON_QUERY); the precedence declarations say so.
 */
json_predicate_type_constraint:
            JSON                                %prec UNBOUNDED
                { $$ = JS_TYPE_ANY; }
            | JSON VALUE_P                      { $$ = JS_TYPE_ANY; }
            | JSON ARRAY                        { $$ = JS_TYPE_ARRAY; }
            | JSON OBJECT_P                     { $$ = JS_TYPE_OBJECT; }
            | JSON SCALAR                       { $$ = JS_TYPE_SCALAR; }
        ;

json_key_uniqueness_constraint_opt:
            WITH UNIQUE KEYS                    { $$ = true; }
            | WITH UNIQUE                       %prec UNBOUNDED
                { $$ = true; }
            | WITHOUT UNIQUE KEYS               { $$ = false; }
            | WITHOUT UNIQUE                    %prec UNBOUNDED
                { $$ = false; }
            | /* EMPTY */                       %prec UNBOUNDED
                { $$ = false; }
        ;

json_name_and_value_list:
            json_name_and_value                 { $$ = list_make1($1); }
            | json_name_and_value_list ',' json_name_and_value { $$ = lappend($1, $3); }
        ;

/* key VALUE value and key : value are the same pair. */
json_name_and_value:
            c_expr VALUE_P json_value_expr      { $$ = (Node *) makeJsonKeyValue($1, (Node *) $3); }
            | a_expr ':' json_value_expr        { $$ = (Node *) makeJsonKeyValue($1, (Node *) $3); }
        ;

json_object_constructor_null_clause_opt:
            NULL_P ON NULL_P                    { $$ = false; }
            | ABSENT ON NULL_P                  { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

json_array_constructor_null_clause_opt:
            NULL_P ON NULL_P                    { $$ = false; }
            | ABSENT ON NULL_P                  { $$ = true; }
            | /* EMPTY */                       { $$ = true; }
        ;

json_value_expr_list:
            json_value_expr                     { $$ = list_make1($1); }
            | json_value_expr_list ',' json_value_expr { $$ = lappend($1, $3); }
        ;

json_aggregate_func:
            JSON_OBJECTAGG '(' json_name_and_value json_object_constructor_null_clause_opt
            json_key_uniqueness_constraint_opt json_returning_clause_opt ')'
                {
                    JsonObjectAgg *n = makeNode(JsonObjectAgg);

                    n->arg = (JsonKeyValue *) $3;
                    n->absent_on_null = $4;
                    n->unique = $5;
                    n->constructor = makeJsonAggConstructor($6, NIL, @1);
                    $$ = (Node *) n;
                }
            | JSON_ARRAYAGG '(' json_value_expr json_array_aggregate_order_by_clause_opt
              json_array_constructor_null_clause_opt json_returning_clause_opt ')'
                {
                    JsonArrayAgg *n = makeNode(JsonArrayAgg);

                    n->arg = $3;
                    n->absent_on_null = $5;
                    n->constructor = makeJsonAggConstructor($6, $4, @1);
                    $$ = (Node *) n;
                }
        ;

json_array_aggregate_order_by_clause_opt:
            ORDER BY sortby_list                { $$ = $3; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

/*****************************************************************************
 * Target lists
 *****************************************************************************/

opt_target_list:
            target_list                         { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

target_list:
            target_el                           { $$ = list_make1($1); }
            | target_list ',' target_el         { $$ = lappend($1, $3); }
        ;

/* A label without AS must be a name or a keyword that may stand bare. */
target_el:
            a_expr AS ColLabel                  { $$ = makeResTarget($3, $1, @1); }
            | a_expr BareColLabel               { $$ = makeResTarget($2, $1, @1); }
            | a_expr                            { $$ = makeResTarget(nullptr, $1, @1); }
            | '*'
                {
                    ColumnRef *n = makeNode(ColumnRef);

                    n->fields = list_make1(makeNode(A_Star));
                    n->location = @1;
                    $$ = makeResTarget(nullptr, (Node *) n, @1);
                }
        ;

/*****************************************************************************
 * Names
 *****************************************************************************/

qualified_name_list:
            qualified_name                      { $$ = list_make1($1); }
            | qualified_name_list ',' qualified_name { $$ = lappend($1, $3); }
        ;

/* A relation name of one to three parts. */
qualified_name:
            ColId
                { $$ = makeRangeVar(nullptr, $1, @1); }
            | ColId indirection
                { $$ = makeRangeVarFromQualifiedName($1, $2, @1, yyscanner); }
        ;

name_list:
            name                                { $$ = list_make1(makeString($1)); }
            | name_list ',' name                { $$ = lappend($1, makeString($3)); }
        ;

opt_name_list:
            '(' name_list ')'                   { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

name:
            ColId                               { $$ = $1; }
        ;

attr_name:
            ColLabel                            { $$ = $1; }
        ;

file_name:
            Sconst                              { $$ = $1; }
        ;

columnList:
            ColId                               { $$ = list_make1(makeString($1)); }
            | columnList ',' ColId              { $$ = lappend($1, makeString($3)); }
        ;

opt_column_list:
            '(' columnList ')'                  { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

/* A dotted name of any length, as a list of strings. */
any_name:
            ColId                               { $$ = list_make1(makeString($1)); }
            | ColId attrs                       { $$ = lcons(makeString($1), $2); }
        ;

attrs:
            '.' attr_name                       { $$ = list_make1(makeString($2)); }
            | attrs '.' attr_name               { $$ = lappend($1, makeString($3)); }
        ;

/* A function name: one name, or a dotted name whose parts are all names. */
func_name:
            type_function_name
                { $$ = list_make1(makeString($1)); }
            | ColId indirection
                { $$ = checkFunctionName(lcons(makeString($1), $2), yyscanner); }
        ;

/*****************************************************************************
 * Constants
 *****************************************************************************/

AexprConst:
            Iconst                              { $$ = makeIntegerConstant($1, @1); }
            | FLOAT_LITERAL                     { $$ = makeFloatConstant($1, @1); }
            | Sconst                            { $$ = (Node *) makeStringConst($1, @1); }
            | BIT_STRING_LITERAL                { $$ = makeBitStringConstant($1, @1); }
            | HEX_STRING_LITERAL                { $$ = makeBitStringConstant($1, @1); }
            | func_name Sconst
                {
                    /* a typed literal: the type written as a function name */
                    TypeName *t = makeTypeNameFromNameList($1);

                    t->location = @1;
                    $$ = makeStringCastConstant($2, @2, t);
                }
            | func_name '(' func_arg_list opt_sort_clause ')' Sconst
                {
                    TypeName *t = makeTypeNameFromNameList($1);

                    /* the parenthesised arguments are type modifiers */
                    t->typmods = checkTypeModifiers($3, $4, @4, yyscanner);
                    t->location = @1;
                    $$ = makeStringCastConstant($6, @6, t);
                }
            | ConstTypename Sconst
                { $$ = makeStringCastConstant($2, @2, $1); }
            | ConstInterval Sconst opt_interval
                {
                    TypeName *t = $1;

                    t->typmods = $3;
                    $$ = makeStringCastConstant($2, @2, t);
                }
            | ConstInterval '(' Iconst ')' Sconst
                {
                    TypeName *t = $1;

                    t->typmods = list_make2(makeIntegerConstant(INTERVAL_FULL_RANGE, -1),
                                            makeIntegerConstant($3, @3));
                    $$ = makeStringCastConstant($5, @5, t);
                }
            | TRUE_P                            { $$ = makeBooleanConstant(true, @1); }
            | FALSE_P                           { $$ = makeBooleanConstant(false, @1); }
            | NULL_P                            { $$ = makeNullConstant(@1); }
        ;

Iconst:
            INTEGER_LITERAL                     { $$ = $1; }
        ;

Sconst:
            STRING_LITERAL                      { $$ = $1; }
        ;

SignedIconst:
            Iconst                              { $$ = $1; }
            | '+' Iconst                        { $$ = + $2; }
            | '-' Iconst                        { $$ = - $2; }
        ;

/* A number as a value node (Integer or Float); "-" negates it. */
NumericOnly:
            FLOAT_LITERAL                       { $$ = (Node *) makeFloat($1); }
            | '+' FLOAT_LITERAL                 { $$ = (Node *) makeFloat($2); }
            | '-' FLOAT_LITERAL
                {
                    Float *f = makeFloat($2);

                    negateFloatText(f);
                    $$ = (Node *) f;
                }
            | SignedIconst                      { $$ = (Node *) makeInteger($1); }
        ;

/*****************************************************************************
 * INSERT, UPDATE, DELETE, MERGE
 *****************************************************************************/

InsertStmt:
            opt_with_clause INSERT INTO insert_target insert_rest opt_on_conflict returning_clause
                {
                    $5->relation = $4;
                    $5->onConflictClause = $6;
                    $5->returningClause = $7;
                    $5->withClause = $1;
                    $$ = (Node *) $5;
                }
        ;

/* The alias of an INSERT target needs AS: a bare name could start the query. */
insert_target:
            qualified_name                      { $$ = $1; }
            | qualified_name AS ColId
                {
                    $1->alias = makeAlias($3, NIL);
                    $$ = $1;
                }
        ;

insert_rest:
            SelectStmt
                { $$ = makeInsertRest(NIL, OVERRIDING_NOT_SET, $1); }
            | OVERRIDING override_kind VALUE_P SelectStmt
                { $$ = makeInsertRest(NIL, (OverrideKind) $2, $4); }
            | '(' insert_column_list ')' SelectStmt
                { $$ = makeInsertRest($2, OVERRIDING_NOT_SET, $4); }
            | '(' insert_column_list ')' OVERRIDING override_kind VALUE_P SelectStmt
                { $$ = makeInsertRest($2, (OverrideKind) $5, $7); }
            | DEFAULT VALUES
                { $$ = makeInsertRest(NIL, OVERRIDING_NOT_SET, nullptr); }
        ;

override_kind:
            USER                                { $$ = OVERRIDING_USER_VALUE; }
            | SYSTEM_P                          { $$ = OVERRIDING_SYSTEM_VALUE; }
        ;

insert_column_list:
            insert_column_item                  { $$ = list_make1($1); }
            | insert_column_list ',' insert_column_item { $$ = lappend($1, $3); }
        ;

insert_column_item:
            ColId opt_indirection
                {
                    $$ = makeResTarget($1, nullptr, @1);
                    $$->indirection = checkIndirection($2, yyscanner);
                }
        ;

opt_on_conflict:
            ON CONFLICT opt_conf_expr DO UPDATE SET set_clause_list where_clause
                {
                    $$ = makeNode(OnConflictClause);
                    $$->action = ONCONFLICT_UPDATE;
                    $$->infer = $3;
                    $$->targetList = $7;
                    $$->whereClause = $8;
                    $$->location = @1;
                }
            | ON CONFLICT opt_conf_expr DO NOTHING
                {
                    $$ = makeNode(OnConflictClause);
                    $$->action = ONCONFLICT_NOTHING;
                    $$->infer = $3;
                    $$->targetList = NIL;
                    $$->whereClause = nullptr;
                    $$->location = @1;
                }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

opt_conf_expr:
            '(' index_params ')' where_clause
                {
                    $$ = makeNode(InferClause);
                    $$->indexElems = $2;
                    $$->whereClause = $4;
                    $$->conname = nullptr;
                    $$->location = @1;
                }
            | ON CONSTRAINT name
                {
                    $$ = makeNode(InferClause);
                    $$->indexElems = NIL;
                    $$->whereClause = nullptr;
                    $$->conname = $3;
                    $$->location = @1;
                }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

/* Index elements: a column, a function call or a parenthesised expression. */
index_params:
            index_elem                          { $$ = list_make1($1); }
            | index_params ',' index_elem       { $$ = lappend($1, $3); }
        ;

index_elem:
            ColId index_elem_options
                {
                    $$ = $2;
                    $$->name = $1;
                }
            | func_expr_windowless index_elem_options
                {
                    $$ = $2;
                    $$->expr = $1;
                }
            | '(' a_expr ')' index_elem_options
                {
                    $$ = $4;
                    $$->expr = $2;
                }
        ;

index_elem_options:
            opt_collate opt_qualified_name opt_asc_desc opt_nulls_order
                {
                    $$ = makeNode(IndexElem);
                    $$->name = nullptr;
                    $$->expr = nullptr;
                    $$->indexcolname = nullptr;
                    $$->collation = $1;
                    $$->opclass = $2;
                    $$->opclassopts = NIL;
                    $$->ordering = (SortDirectionKind) $3;
                    $$->nulls_ordering = (SortNullsKind) $4;
                }
            | opt_collate any_name reloptions opt_asc_desc opt_nulls_order
                {
                    $$ = makeNode(IndexElem);
                    $$->name = nullptr;
                    $$->expr = nullptr;
                    $$->indexcolname = nullptr;
                    $$->collation = $1;
                    $$->opclass = $2;
                    $$->opclassopts = $3;
                    $$->ordering = (SortDirectionKind) $4;
                    $$->nulls_ordering = (SortNullsKind) $5;
                }
        ;

opt_collate:
            COLLATE any_name                    { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

opt_qualified_name:
            any_name                            { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

reloptions:
            '(' reloption_list ')'              { $$ = $2; }
        ;

reloption_list:
            reloption_elem                      { $$ = list_make1($1); }
            | reloption_list ',' reloption_elem { $$ = lappend($1, $3); }
        ;

/* name = value, a bare name, or namespace.name with or without a value. */
reloption_elem:
            ColLabel '=' def_arg
                { $$ = (Node *) makeDefElem($1, $3, @1); }
            | ColLabel
                { $$ = (Node *) makeDefElem($1, nullptr, @1); }
            | ColLabel '.' ColLabel '=' def_arg
                { $$ = (Node *) makeDefElemExtended($1, $3, $5, DEFELEM_UNSPEC, @1); }
            | ColLabel '.' ColLabel
                { $$ = (Node *) makeDefElemExtended($1, $3, nullptr, DEFELEM_UNSPEC, @1); }
        ;

/* An option value: a type, a keyword, an operator, a number, a string or NONE. */
def_arg:
            func_type                           { $$ = (Node *) $1; }
            | reserved_keyword                  { $$ = (Node *) makeString(pstrdup($1)); }
            | qual_all_Op                       { $$ = (Node *) $1; }
            | NumericOnly                       { $$ = $1; }
            | Sconst                            { $$ = (Node *) makeString($1); }
            | NONE                              { $$ = (Node *) makeString(pstrdup($1)); }
        ;

returning_clause:
            RETURNING returning_with_clause target_list
                {
                    $$ = makeNode(ReturningClause);
                    $$->options = $2;
                    $$->exprs = $3;
                }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

returning_with_clause:
            WITH '(' returning_options ')'      { $$ = $3; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

returning_options:
            returning_option                    { $$ = list_make1($1); }
            | returning_options ',' returning_option { $$ = lappend($1, $3); }
        ;

returning_option:
            returning_option_kind AS ColId
                {
                    ReturningOption *n = makeNode(ReturningOption);

                    n->option = $1;
                    n->value = $3;
                    n->location = @1;
                    $$ = (Node *) n;
                }
        ;

returning_option_kind:
            OLD                                 { $$ = RETURNING_OPTION_OLD; }
            | NEW                               { $$ = RETURNING_OPTION_NEW; }
        ;

UpdateStmt:
            opt_with_clause UPDATE relation_expr_opt_alias SET set_clause_list from_clause
            where_or_current_clause returning_clause
                {
                    UpdateStmt *n = makeNode(UpdateStmt);

                    n->relation = $3;
                    n->targetList = $5;
                    n->fromClause = $6;
                    n->whereClause = $7;
                    n->returningClause = $8;
                    n->withClause = $1;
                    $$ = (Node *) n;
                }
        ;

set_clause_list:
            set_clause                          { $$ = $1; }
            | set_clause_list ',' set_clause    { $$ = list_concat($1, $3); }
        ;

/*
 * column = value, or (c1, c2, ...) = source: each column then takes its place in the one
 * source's row through a MultiAssignRef.
 */
set_clause:
            set_target '=' a_expr
                {
                    $1->val = $3;
                    $$ = list_make1($1);
                }
            | '(' set_target_list ')' '=' a_expr
                {
                    int ncolumns = list_length($2);
                    int colno = 1;
                    ListCell *lc;

                    foreach(lc, $2) {
                        ResTarget *target = (ResTarget *) lfirst(lc);
                        MultiAssignRef *r = makeNode(MultiAssignRef);

                        r->source = $5;
                        r->colno = colno++;
                        r->ncolumns = ncolumns;
                        target->val = (Node *) r;
                    }
                    $$ = $2;
                }
        ;

set_target:
            ColId opt_indirection
                {
                    $$ = makeResTarget($1, nullptr, @1);
                    $$->indirection = checkIndirection($2, yyscanner);
                }
        ;

set_target_list:
            set_target                          { $$ = list_make1($1); }
            | set_target_list ',' set_target    { $$ = lappend($1, $3); }
        ;

DeleteStmt:
            opt_with_clause DELETE_P FROM relation_expr_opt_alias using_clause
            where_or_current_clause returning_clause
                {
                    DeleteStmt *n = makeNode(DeleteStmt);

                    n->relation = $4;
                    n->usingClause = $5;
                    n->whereClause = $6;
                    n->returningClause = $7;
                    n->withClause = $1;
                    $$ = (Node *) n;
                }
        ;

using_clause:
            USING from_list                     { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

MergeStmt:
            opt_with_clause MERGE INTO relation_expr_opt_alias USING table_ref ON a_expr
            merge_when_list returning_clause
                {
                    MergeStmt *n = makeNode(MergeStmt);

                    n->relation = $4;
                    n->sourceRelation = $6;
                    n->joinCondition = $8;
                    n->mergeWhenClauses = $9;
                    n->returningClause = $10;
                    n->withClause = $1;
                    $$ = (Node *) n;
                }
        ;

merge_when_list:
            merge_when_clause                   { $$ = list_make1($1); }
            | merge_when_list merge_when_clause { $$ = lappend($1, $2); }
        ;

/* The action builds the clause; the WHEN part fills in its kind and condition. */
merge_when_clause:
            merge_when_tgt_matched opt_merge_when_condition THEN merge_update
                { $$ = finishMergeWhen($4, $1, $2); }
            | merge_when_tgt_matched opt_merge_when_condition THEN merge_delete
                { $$ = finishMergeWhen($4, $1, $2); }
            | merge_when_tgt_not_matched opt_merge_when_condition THEN merge_insert
                { $$ = finishMergeWhen($4, $1, $2); }
            | merge_when_tgt_matched opt_merge_when_condition THEN DO NOTHING
                { $$ = finishMergeWhen(makeMergeAction(CMD_NOTHING, OVERRIDING_NOT_SET, NIL, NIL), $1, $2); }
            | merge_when_tgt_not_matched opt_merge_when_condition THEN DO NOTHING
                { $$ = finishMergeWhen(makeMergeAction(CMD_NOTHING, OVERRIDING_NOT_SET, NIL, NIL), $1, $2); }
        ;

merge_when_tgt_matched:
            WHEN MATCHED                        { $$ = MERGE_WHEN_MATCHED; }
            | WHEN NOT MATCHED BY SOURCE        { $$ = MERGE_WHEN_NOT_MATCHED_BY_SOURCE; }
        ;

merge_when_tgt_not_matched:
            WHEN NOT MATCHED                    { $$ = MERGE_WHEN_NOT_MATCHED_BY_TARGET; }
            | WHEN NOT MATCHED BY TARGET        { $$ = MERGE_WHEN_NOT_MATCHED_BY_TARGET; }
        ;

opt_merge_when_condition:
            AND a_expr                          { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

merge_update:
            UPDATE SET set_clause_list
                { $$ = makeMergeAction(CMD_UPDATE, OVERRIDING_NOT_SET, $3, NIL); }
        ;

merge_delete:
            DELETE_P
                { $$ = makeMergeAction(CMD_DELETE, OVERRIDING_NOT_SET, NIL, NIL); }
        ;

merge_insert:
            INSERT merge_values_clause
                { $$ = makeMergeAction(CMD_INSERT, OVERRIDING_NOT_SET, NIL, $2); }
            | INSERT OVERRIDING override_kind VALUE_P merge_values_clause
                { $$ = makeMergeAction(CMD_INSERT, (OverrideKind) $3, NIL, $5); }
            | INSERT '(' insert_column_list ')' merge_values_clause
                { $$ = makeMergeAction(CMD_INSERT, OVERRIDING_NOT_SET, $3, $5); }
            | INSERT '(' insert_column_list ')' OVERRIDING override_kind VALUE_P merge_values_clause
                { $$ = makeMergeAction(CMD_INSERT, (OverrideKind) $6, $3, $8); }
            | INSERT DEFAULT VALUES
                { $$ = makeMergeAction(CMD_INSERT, OVERRIDING_NOT_SET, NIL, NIL); }
        ;

merge_values_clause:
            VALUES '(' expr_list ')'            { $$ = $3; }
        ;

/*****************************************************************************
 * CREATE TABLE, CREATE FOREIGN TABLE
 *
 * The three forms (with column definitions, OF a type, PARTITION OF a parent) share the
 * trailing clauses. Column qualifiers are kept as written; the attributes that follow a
 * column constraint are separate entries that expansion attaches to it.
 *****************************************************************************/

CreateStmt:
            CREATE OptTemp TABLE qualified_name '(' OptTableElementList ')' OptInherit
            OptPartitionSpec table_access_method_clause OptWith OnCommitOption OptTableSpace
                {
                    CreateStmt *n = makeNode(CreateStmt);

                    $4->relpersistence = $2;
                    n->relation = $4;
                    n->tableElts = $6;
                    n->inhRelations = $8;
                    n->partspec = (PartitionSpec *) $9;
                    n->accessMethod = $10;
                    n->options = $11;
                    n->oncommit = (OnCommitKind) $12;
                    n->tablespacename = $13;
                    $$ = (Node *) n;
                }
            | CREATE OptTemp TABLE IF NOT EXISTS qualified_name '(' OptTableElementList ')'
            OptInherit OptPartitionSpec table_access_method_clause OptWith OnCommitOption
            OptTableSpace
                {
                    CreateStmt *n = makeNode(CreateStmt);

                    $7->relpersistence = $2;
                    n->relation = $7;
                    n->tableElts = $9;
                    n->inhRelations = $11;
                    n->partspec = (PartitionSpec *) $12;
                    n->accessMethod = $13;
                    n->options = $14;
                    n->oncommit = (OnCommitKind) $15;
                    n->tablespacename = $16;
                    n->if_not_exists = true;
                    $$ = (Node *) n;
                }
            | CREATE OptTemp TABLE qualified_name OF any_name OptTypedTableElementList
            OptPartitionSpec table_access_method_clause OptWith OnCommitOption OptTableSpace
                {
                    CreateStmt *n = makeNode(CreateStmt);

                    $4->relpersistence = $2;
                    n->relation = $4;
                    n->tableElts = $7;
                    n->ofTypename = makeTypeNameFromNameList($6);
                    n->ofTypename->location = @6;
                    n->partspec = (PartitionSpec *) $8;
                    n->accessMethod = $9;
                    n->options = $10;
                    n->oncommit = (OnCommitKind) $11;
                    n->tablespacename = $12;
                    $$ = (Node *) n;
                }
            | CREATE OptTemp TABLE IF NOT EXISTS qualified_name OF any_name
            OptTypedTableElementList OptPartitionSpec table_access_method_clause OptWith
            OnCommitOption OptTableSpace
                {
                    CreateStmt *n = makeNode(CreateStmt);

                    $7->relpersistence = $2;
                    n->relation = $7;
                    n->tableElts = $10;
                    n->ofTypename = makeTypeNameFromNameList($9);
                    n->ofTypename->location = @9;
                    n->partspec = (PartitionSpec *) $11;
                    n->accessMethod = $12;
                    n->options = $13;
                    n->oncommit = (OnCommitKind) $14;
                    n->tablespacename = $15;
                    n->if_not_exists = true;
                    $$ = (Node *) n;
                }
            | CREATE OptTemp TABLE qualified_name PARTITION OF qualified_name
            OptTypedTableElementList PartitionBoundSpec OptPartitionSpec
            table_access_method_clause OptWith OnCommitOption OptTableSpace
                {
                    CreateStmt *n = makeNode(CreateStmt);

                    $4->relpersistence = $2;
                    n->relation = $4;
                    n->tableElts = $8;
                    n->inhRelations = list_make1($7);
                    n->partbound = (PartitionBoundSpec *) $9;
                    n->partspec = (PartitionSpec *) $10;
                    n->accessMethod = $11;
                    n->options = $12;
                    n->oncommit = (OnCommitKind) $13;
                    n->tablespacename = $14;
                    $$ = (Node *) n;
                }
            | CREATE OptTemp TABLE IF NOT EXISTS qualified_name PARTITION OF qualified_name
            OptTypedTableElementList PartitionBoundSpec OptPartitionSpec
            table_access_method_clause OptWith OnCommitOption OptTableSpace
                {
                    CreateStmt *n = makeNode(CreateStmt);

                    $7->relpersistence = $2;
                    n->relation = $7;
                    n->tableElts = $11;
                    n->inhRelations = list_make1($10);
                    n->partbound = (PartitionBoundSpec *) $12;
                    n->partspec = (PartitionSpec *) $13;
                    n->accessMethod = $14;
                    n->options = $15;
                    n->oncommit = (OnCommitKind) $16;
                    n->tablespacename = $17;
                    n->if_not_exists = true;
                    $$ = (Node *) n;
                }
        ;

/* The persistence of a new relation: 't' temporary, 'u' unlogged, 'p' permanent. */
OptTemp:
            TEMPORARY                           { $$ = 't'; }
            | TEMP                              { $$ = 't'; }
            | LOCAL TEMPORARY                   { $$ = 't'; }
            | LOCAL TEMP                        { $$ = 't'; }
            | GLOBAL TEMPORARY
                {
                    ereport(WARNING, errmsg("GLOBAL is deprecated in temporary table creation"),
                            parser_errposition(@1));
                    $$ = 't';
                }
            | GLOBAL TEMP
                {
                    ereport(WARNING, errmsg("GLOBAL is deprecated in temporary table creation"),
                            parser_errposition(@1));
                    $$ = 't';
                }
            | UNLOGGED                          { $$ = 'u'; }
            | /* EMPTY */                       { $$ = 'p'; }
        ;

OptTableElementList:
            TableElementList                    { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

OptTypedTableElementList:
            '(' TypedTableElementList ')'       { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

TableElementList:
            TableElement                        { $$ = list_make1($1); }
            | TableElementList ',' TableElement { $$ = lappend($1, $3); }
        ;

TypedTableElementList:
            TypedTableElement                   { $$ = list_make1($1); }
            | TypedTableElementList ',' TypedTableElement { $$ = lappend($1, $3); }
        ;

TableElement:
            columnDef                           { $$ = $1; }
            | TableLikeClause                   { $$ = $1; }
            | TableConstraint                   { $$ = $1; }
        ;

TypedTableElement:
            columnOptions                       { $$ = $1; }
            | TableConstraint                   { $$ = $1; }
        ;

columnDef:
            ColId Typename opt_column_storage opt_column_compression create_generic_options
            ColQualList
                {
                    ColumnDef *n = makeColumnDefinition($1, $2, @1);

                    n->storage_name = $3;
                    n->compression = $4;
                    n->fdwoptions = $5;
                    SplitColQualList($6, &n->constraints, &n->collClause, yyscanner);
                    $$ = (Node *) n;
                }
        ;

/* A column of a typed table or a partition: no type, only options and qualifiers. */
columnOptions:
            ColId ColQualList
                {
                    ColumnDef *n = makeColumnDefinition($1, nullptr, @1);

                    SplitColQualList($2, &n->constraints, &n->collClause, yyscanner);
                    $$ = (Node *) n;
                }
            | ColId WITH OPTIONS ColQualList
                {
                    ColumnDef *n = makeColumnDefinition($1, nullptr, @1);

                    SplitColQualList($4, &n->constraints, &n->collClause, yyscanner);
                    $$ = (Node *) n;
                }
        ;

column_storage:
            STORAGE ColId                       { $$ = $2; }
            | STORAGE DEFAULT                   { $$ = pstrdup("default"); }
        ;

opt_column_storage:
            column_storage                      { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

column_compression:
            COMPRESSION ColId                   { $$ = $2; }
            | COMPRESSION DEFAULT               { $$ = pstrdup("default"); }
        ;

opt_column_compression:
            column_compression                  { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

ColQualList:
            ColQualList ColConstraint           { $$ = lappend($1, $2); }
            | /* EMPTY */                       { $$ = NIL; }
        ;

ColConstraint:
            CONSTRAINT name ColConstraintElem
                {
                    Constraint *n = (Constraint *) $3;

                    n->conname = $2;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | ColConstraintElem                 { $$ = $1; }
            | ConstraintAttr                    { $$ = $1; }
            | COLLATE any_name
                {
                    CollateClause *n = makeNode(CollateClause);

                    n->arg = nullptr;
                    n->collname = $2;
                    n->location = @1;
                    $$ = (Node *) n;
                }
        ;

ColConstraintElem:
            NOT NULL_P opt_no_inherit
                {
                    Constraint *n = makeConstraintNode(CONSTR_NOTNULL, @1);

                    n->is_no_inherit = $3;
                    n->skip_validation = false;
                    n->initially_valid = true;
                    $$ = (Node *) n;
                }
            | NULL_P
                { $$ = (Node *) makeConstraintNode(CONSTR_NULL, @1); }
            | UNIQUE opt_unique_null_treatment opt_definition OptConsTableSpace
                {
                    Constraint *n = makeConstraintNode(CONSTR_UNIQUE, @1);

                    n->nulls_not_distinct = $2;
                    n->options = $3;
                    n->indexspace = $4;
                    $$ = (Node *) n;
                }
            | PRIMARY KEY opt_definition OptConsTableSpace
                {
                    Constraint *n = makeConstraintNode(CONSTR_PRIMARY, @1);

                    n->options = $3;
                    n->indexspace = $4;
                    $$ = (Node *) n;
                }
            | CHECK '(' a_expr ')' opt_no_inherit
                {
                    Constraint *n = makeConstraintNode(CONSTR_CHECK, @1);

                    n->is_no_inherit = $5;
                    n->raw_expr = $3;
                    n->skip_validation = false;
                    n->initially_valid = true;
                    $$ = (Node *) n;
                }
            | DEFAULT b_expr
                {
                    Constraint *n = makeConstraintNode(CONSTR_DEFAULT, @1);

                    n->raw_expr = $2;
                    $$ = (Node *) n;
                }
            | GENERATED generated_when AS IDENTITY_P OptParenthesizedSeqOptList
                {
                    Constraint *n = makeConstraintNode(CONSTR_IDENTITY, @1);

                    n->generated_when = $2;
                    n->options = $5;
                    $$ = (Node *) n;
                }
            | GENERATED generated_when AS '(' a_expr ')' opt_virtual_or_stored
                {
                    Constraint *n = makeConstraintNode(CONSTR_GENERATED, @1);

                    n->generated_when = $2;
                    n->raw_expr = $5;
                    n->generated_kind = $7;
                    /* a computed column cannot take values written by the user */
                    if ($2 != 'a')
                        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("for a generated column, GENERATED ALWAYS must be specified"),
                                parser_errposition(@2));
                    $$ = (Node *) n;
                }
            | REFERENCES qualified_name opt_column_list key_match key_actions
                {
                    Constraint *n = makeConstraintNode(CONSTR_FOREIGN, @1);

                    n->pktable = $2;
                    n->fk_attrs = NIL;
                    n->pk_attrs = $3;
                    n->fk_matchtype = $4;
                    n->fk_upd_action = $5->updateAction->action;
                    n->fk_del_action = $5->deleteAction->action;
                    n->fk_del_set_cols = $5->deleteAction->cols;
                    n->skip_validation = false;
                    n->initially_valid = true;
                    $$ = (Node *) n;
                }
        ;

opt_no_inherit:
            NO INHERIT                          { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

generated_when:
            ALWAYS                              { $$ = 'a'; }
            | BY DEFAULT                        { $$ = 'd'; }
        ;

opt_virtual_or_stored:
            STORED                              { $$ = 's'; }
            | VIRTUAL                           { $$ = 'v'; }
            | /* EMPTY */                       { $$ = 'v'; }
        ;

/* An attribute written after a column constraint; expansion attaches it to that constraint. */
ConstraintAttr:
            DEFERRABLE
                { $$ = (Node *) makeConstraintNode(CONSTR_ATTR_DEFERRABLE, @1); }
            | NOT DEFERRABLE
                { $$ = (Node *) makeConstraintNode(CONSTR_ATTR_NOT_DEFERRABLE, @1); }
            | INITIALLY DEFERRED
                { $$ = (Node *) makeConstraintNode(CONSTR_ATTR_DEFERRED, @1); }
            | INITIALLY IMMEDIATE
                { $$ = (Node *) makeConstraintNode(CONSTR_ATTR_IMMEDIATE, @1); }
            | ENFORCED
                { $$ = (Node *) makeConstraintNode(CONSTR_ATTR_ENFORCED, @1); }
            | NOT ENFORCED
                { $$ = (Node *) makeConstraintNode(CONSTR_ATTR_NOT_ENFORCED, @1); }
        ;

TableLikeClause:
            LIKE qualified_name TableLikeOptionList
                {
                    TableLikeClause *n = makeNode(TableLikeClause);

                    n->relation = $2;
                    n->options = (uint32) $3;
                    n->relationOid = InvalidOid;
                    $$ = (Node *) n;
                }
        ;

/* INCLUDING adds parts and EXCLUDING removes them, left to right. */
TableLikeOptionList:
            TableLikeOptionList INCLUDING TableLikeOption { $$ = $1 | $3; }
            | TableLikeOptionList EXCLUDING TableLikeOption { $$ = $1 & ~$3; }
            | /* EMPTY */                       { $$ = 0; }
        ;

TableLikeOption:
            COMMENTS                            { $$ = CREATE_TABLE_LIKE_COMMENTS; }
            | COMPRESSION                       { $$ = CREATE_TABLE_LIKE_COMPRESSION; }
            | CONSTRAINTS                       { $$ = CREATE_TABLE_LIKE_CONSTRAINTS; }
            | DEFAULTS                          { $$ = CREATE_TABLE_LIKE_DEFAULTS; }
            | IDENTITY_P                        { $$ = CREATE_TABLE_LIKE_IDENTITY; }
            | GENERATED                         { $$ = CREATE_TABLE_LIKE_GENERATED; }
            | INDEXES                           { $$ = CREATE_TABLE_LIKE_INDEXES; }
            | STATISTICS                        { $$ = CREATE_TABLE_LIKE_STATISTICS; }
            | STORAGE                           { $$ = CREATE_TABLE_LIKE_STORAGE; }
            | ALL                               { $$ = CREATE_TABLE_LIKE_ALL; }
        ;

TableConstraint:
            CONSTRAINT name ConstraintElem
                {
                    Constraint *n = (Constraint *) $3;

                    n->conname = $2;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | ConstraintElem                    { $$ = $1; }
        ;

ConstraintElem:
            CHECK '(' a_expr ')' ConstraintAttributeSpec
                {
                    Constraint *n = makeConstraintNode(CONSTR_CHECK, @1);

                    n->raw_expr = $3;
                    processCASbits($5, @5, "CHECK", nullptr, nullptr, &n->is_enforced,
                                   &n->skip_validation, &n->is_no_inherit, yyscanner);
                    n->initially_valid = !n->skip_validation;
                    $$ = (Node *) n;
                }
            | NOT NULL_P ColId ConstraintAttributeSpec
                {
                    Constraint *n = makeConstraintNode(CONSTR_NOTNULL, @1);

                    n->keys = list_make1(makeString($3));
                    processCASbits($4, @4, "NOT NULL", nullptr, nullptr, nullptr,
                                   &n->skip_validation, &n->is_no_inherit, yyscanner);
                    n->initially_valid = !n->skip_validation;
                    $$ = (Node *) n;
                }
            | UNIQUE opt_unique_null_treatment '(' columnList opt_without_overlaps ')'
            opt_c_include opt_definition OptConsTableSpace ConstraintAttributeSpec
                {
                    Constraint *n = makeConstraintNode(CONSTR_UNIQUE, @1);

                    n->nulls_not_distinct = $2;
                    n->keys = $4;
                    n->without_overlaps = $5;
                    n->including = $7;
                    n->options = $8;
                    n->indexspace = $9;
                    processCASbits($10, @10, "UNIQUE", &n->deferrable, &n->initdeferred,
                                   nullptr, nullptr, nullptr, yyscanner);
                    $$ = (Node *) n;
                }
            | UNIQUE ExistingIndex ConstraintAttributeSpec
                {
                    Constraint *n = makeConstraintNode(CONSTR_UNIQUE, @1);

                    n->indexname = $2;
                    processCASbits($3, @3, "UNIQUE", &n->deferrable, &n->initdeferred,
                                   nullptr, nullptr, nullptr, yyscanner);
                    $$ = (Node *) n;
                }
            | PRIMARY KEY '(' columnList opt_without_overlaps ')' opt_c_include opt_definition
            OptConsTableSpace ConstraintAttributeSpec
                {
                    Constraint *n = makeConstraintNode(CONSTR_PRIMARY, @1);

                    n->keys = $4;
                    n->without_overlaps = $5;
                    n->including = $7;
                    n->options = $8;
                    n->indexspace = $9;
                    processCASbits($10, @10, "PRIMARY KEY", &n->deferrable, &n->initdeferred,
                                   nullptr, nullptr, nullptr, yyscanner);
                    $$ = (Node *) n;
                }
            | PRIMARY KEY ExistingIndex ConstraintAttributeSpec
                {
                    Constraint *n = makeConstraintNode(CONSTR_PRIMARY, @1);

                    n->indexname = $3;
                    processCASbits($4, @4, "PRIMARY KEY", &n->deferrable, &n->initdeferred,
                                   nullptr, nullptr, nullptr, yyscanner);
                    $$ = (Node *) n;
                }
            | EXCLUDE access_method_clause '(' ExclusionConstraintList ')' opt_c_include
            opt_definition OptConsTableSpace OptWhereClause ConstraintAttributeSpec
                {
                    Constraint *n = makeConstraintNode(CONSTR_EXCLUSION, @1);

                    n->access_method = $2;
                    n->exclusions = $4;
                    n->including = $6;
                    n->options = $7;
                    n->indexspace = $8;
                    n->where_clause = $9;
                    processCASbits($10, @10, "EXCLUDE", &n->deferrable, &n->initdeferred,
                                   nullptr, nullptr, nullptr, yyscanner);
                    $$ = (Node *) n;
                }
            | FOREIGN KEY '(' columnList optionalPeriodName ')' REFERENCES qualified_name
            opt_column_and_period_list key_match key_actions ConstraintAttributeSpec
                {
                    Constraint *n = makeConstraintNode(CONSTR_FOREIGN, @1);
                    Node *pk_period = (Node *) list_nth($9, 1);

                    n->pktable = $8;
                    n->fk_attrs = $4;
                    if ($5 != nullptr) {
                        n->fk_attrs = lappend(n->fk_attrs, $5);
                        n->fk_with_period = true;
                    }
                    n->pk_attrs = (List *) linitial($9);
                    if (pk_period != nullptr) {
                        n->pk_attrs = lappend(n->pk_attrs, pk_period);
                        n->pk_with_period = true;
                    }
                    n->fk_matchtype = $10;
                    n->fk_upd_action = $11->updateAction->action;
                    n->fk_del_action = $11->deleteAction->action;
                    n->fk_del_set_cols = $11->deleteAction->cols;
                    processCASbits($12, @12, "FOREIGN KEY", &n->deferrable, &n->initdeferred,
                                   &n->is_enforced, &n->skip_validation, nullptr, yyscanner);
                    n->initially_valid = !n->skip_validation;
                    $$ = (Node *) n;
                }
        ;

opt_without_overlaps:
            WITHOUT OVERLAPS                    { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

/* The last key column of a temporal foreign key, written PERIOD column. */
optionalPeriodName:
            ',' PERIOD ColId                    { $$ = (Node *) makeString($3); }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

/* (columns, PERIOD column or null) */
opt_column_and_period_list:
            '(' columnList optionalPeriodName ')' { $$ = list_make2($2, $3); }
            | /* EMPTY */                       { $$ = list_make2(NIL, nullptr); }
        ;

opt_c_include:
            INCLUDE '(' columnList ')'          { $$ = $3; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

ExistingIndex:
            USING INDEX name                    { $$ = $3; }
        ;

ExclusionConstraintList:
            ExclusionConstraintElem             { $$ = list_make1($1); }
            | ExclusionConstraintList ',' ExclusionConstraintElem { $$ = lappend($1, $3); }
        ;

/* (index element, operator name) */
ExclusionConstraintElem:
            index_elem WITH any_operator        { $$ = list_make2($1, $3); }
            | index_elem WITH OPERATOR '(' any_operator ')' { $$ = list_make2($1, $5); }
        ;

OptWhereClause:
            WHERE '(' a_expr ')'                { $$ = $3; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

key_match:
            MATCH FULL                          { $$ = 'f'; }
            | MATCH PARTIAL
                {
                    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("MATCH PARTIAL not yet implemented"),
                            parser_errposition(@1));
                    $$ = 'p';
                }
            | MATCH SIMPLE                      { $$ = 's'; }
            | /* EMPTY */                       { $$ = 's'; }
        ;

/* Either order; an action not written is NO ACTION. */
key_actions:
            key_update
                {
                    $$ = (KeyActions *) palloc(sizeof(KeyActions));
                    $$->updateAction = $1;
                    $$->deleteAction = makeKeyAction('a', NIL);
                }
            | key_delete
                {
                    $$ = (KeyActions *) palloc(sizeof(KeyActions));
                    $$->updateAction = makeKeyAction('a', NIL);
                    $$->deleteAction = $1;
                }
            | key_update key_delete
                {
                    $$ = (KeyActions *) palloc(sizeof(KeyActions));
                    $$->updateAction = $1;
                    $$->deleteAction = $2;
                }
            | key_delete key_update
                {
                    $$ = (KeyActions *) palloc(sizeof(KeyActions));
                    $$->updateAction = $2;
                    $$->deleteAction = $1;
                }
            | /* EMPTY */
                {
                    $$ = (KeyActions *) palloc(sizeof(KeyActions));
                    $$->updateAction = makeKeyAction('a', NIL);
                    $$->deleteAction = makeKeyAction('a', NIL);
                }
        ;

key_update:
            ON UPDATE key_action
                {
                    if ($3->cols != NIL)
                        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("a column list with %s is only supported for ON DELETE actions",
                                       $3->action == 'n' ? "SET NULL" : "SET DEFAULT"),
                                parser_errposition(@1));
                    $$ = $3;
                }
        ;

key_delete:
            ON DELETE_P key_action              { $$ = $3; }
        ;

key_action:
            NO ACTION                           { $$ = makeKeyAction('a', NIL); }
            | RESTRICT                          { $$ = makeKeyAction('r', NIL); }
            | CASCADE                           { $$ = makeKeyAction('c', NIL); }
            | SET NULL_P opt_column_list        { $$ = makeKeyAction('n', $3); }
            | SET DEFAULT opt_column_list       { $$ = makeKeyAction('d', $3); }
        ;

OptInherit:
            INHERITS '(' qualified_name_list ')' { $$ = $3; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

OptPartitionSpec:
            PartitionSpec                       { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

PartitionSpec:
            PARTITION BY ColId '(' part_params ')'
                {
                    PartitionSpec *n = makeNode(PartitionSpec);

                    n->strategy = parsePartitionStrategy($3, @3, yyscanner);
                    n->partParams = $5;
                    n->location = @1;
                    $$ = (Node *) n;
                }
        ;

part_params:
            part_elem                           { $$ = list_make1($1); }
            | part_params ',' part_elem         { $$ = lappend($1, $3); }
        ;

part_elem:
            ColId opt_collate opt_qualified_name
                { $$ = makePartitionElem($1, nullptr, $2, $3, @1); }
            | func_expr_windowless opt_collate opt_qualified_name
                { $$ = makePartitionElem(nullptr, $1, $2, $3, @1); }
            | '(' a_expr ')' opt_collate opt_qualified_name
                { $$ = makePartitionElem(nullptr, $2, $4, $5, @1); }
        ;

table_access_method_clause:
            USING name                          { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

/* WITHOUT OIDS is accepted for old scripts and means nothing. */
OptWith:
            WITH reloptions                     { $$ = $2; }
            | WITHOUT OIDS                      { $$ = NIL; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

OnCommitOption:
            ON COMMIT DROP                      { $$ = ONCOMMIT_DROP; }
            | ON COMMIT DELETE_P ROWS           { $$ = ONCOMMIT_DELETE_ROWS; }
            | ON COMMIT PRESERVE ROWS           { $$ = ONCOMMIT_PRESERVE_ROWS; }
            | /* EMPTY */                       { $$ = ONCOMMIT_NOOP; }
        ;

OptTableSpace:
            TABLESPACE name                     { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

OptConsTableSpace:
            USING INDEX TABLESPACE name         { $$ = $4; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

opt_definition:
            WITH reloptions                     { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

/* The bound of a partition, located at WITH, IN, FROM or DEFAULT. */
PartitionBoundSpec:
            FOR VALUES WITH '(' hash_partbound ')'
                { $$ = (Node *) makeHashPartitionBound($5, @3, yyscanner); }
            | FOR VALUES IN_P '(' expr_list ')'
                {
                    PartitionBoundSpec *n = makeNode(PartitionBoundSpec);

                    n->strategy = PARTITION_STRATEGY_LIST;
                    n->listdatums = $5;
                    n->location = @3;
                    $$ = (Node *) n;
                }
            | FOR VALUES FROM '(' expr_list ')' TO '(' expr_list ')'
                {
                    PartitionBoundSpec *n = makeNode(PartitionBoundSpec);

                    n->strategy = PARTITION_STRATEGY_RANGE;
                    n->lowerdatums = $5;
                    n->upperdatums = $9;
                    n->location = @3;
                    $$ = (Node *) n;
                }
            | DEFAULT
                {
                    PartitionBoundSpec *n = makeNode(PartitionBoundSpec);

                    n->is_default = true;
                    n->location = @1;
                    $$ = (Node *) n;
                }
        ;

hash_partbound:
            hash_partbound_elem                 { $$ = list_make1($1); }
            | hash_partbound ',' hash_partbound_elem { $$ = lappend($1, $3); }
        ;

hash_partbound_elem:
            NonReservedWord Iconst
                { $$ = makeDefElem($1, (Node *) makeInteger($2), @1); }
        ;

CreateForeignTableStmt:
            CREATE FOREIGN TABLE qualified_name '(' OptTableElementList ')' OptInherit SERVER
            name create_generic_options
                {
                    CreateForeignTableStmt *n = makeNode(CreateForeignTableStmt);

                    $4->relpersistence = 'p';
                    n->base.relation = $4;
                    n->base.tableElts = $6;
                    n->base.inhRelations = $8;
                    n->servername = $10;
                    n->options = $11;
                    $$ = (Node *) n;
                }
            | CREATE FOREIGN TABLE IF NOT EXISTS qualified_name '(' OptTableElementList ')'
            OptInherit SERVER name create_generic_options
                {
                    CreateForeignTableStmt *n = makeNode(CreateForeignTableStmt);

                    $7->relpersistence = 'p';
                    n->base.relation = $7;
                    n->base.tableElts = $9;
                    n->base.inhRelations = $11;
                    n->base.if_not_exists = true;
                    n->servername = $13;
                    n->options = $14;
                    $$ = (Node *) n;
                }
            | CREATE FOREIGN TABLE qualified_name PARTITION OF qualified_name
            OptTypedTableElementList PartitionBoundSpec SERVER name create_generic_options
                {
                    CreateForeignTableStmt *n = makeNode(CreateForeignTableStmt);

                    $4->relpersistence = 'p';
                    n->base.relation = $4;
                    n->base.inhRelations = list_make1($7);
                    n->base.tableElts = $8;
                    n->base.partbound = (PartitionBoundSpec *) $9;
                    n->servername = $11;
                    n->options = $12;
                    $$ = (Node *) n;
                }
            | CREATE FOREIGN TABLE IF NOT EXISTS qualified_name PARTITION OF qualified_name
            OptTypedTableElementList PartitionBoundSpec SERVER name create_generic_options
                {
                    CreateForeignTableStmt *n = makeNode(CreateForeignTableStmt);

                    $7->relpersistence = 'p';
                    n->base.relation = $7;
                    n->base.inhRelations = list_make1($10);
                    n->base.tableElts = $11;
                    n->base.partbound = (PartitionBoundSpec *) $12;
                    n->base.if_not_exists = true;
                    n->servername = $14;
                    n->options = $15;
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * ALTER TABLE and its relatives
 *
 * Every relation kind accepts the same subcommands here; the kind restricts them later.
 *****************************************************************************/

AlterTableStmt:
            ALTER TABLE relation_expr alter_table_cmds
                { $$ = makeAlterTable($3, $4, OBJECT_TABLE, false); }
            | ALTER TABLE IF EXISTS relation_expr alter_table_cmds
                { $$ = makeAlterTable($5, $6, OBJECT_TABLE, true); }
            | ALTER TABLE relation_expr partition_cmd
                { $$ = makeAlterTable($3, list_make1($4), OBJECT_TABLE, false); }
            | ALTER TABLE IF EXISTS relation_expr partition_cmd
                { $$ = makeAlterTable($5, list_make1($6), OBJECT_TABLE, true); }
            | ALTER TABLE ALL IN_P TABLESPACE name SET TABLESPACE name opt_nowait
                { $$ = makeMoveAll(OBJECT_TABLE, $6, NIL, $9, $10); }
            | ALTER TABLE ALL IN_P TABLESPACE name OWNED BY role_list SET TABLESPACE name
            opt_nowait
                { $$ = makeMoveAll(OBJECT_TABLE, $6, $9, $12, $13); }
            | ALTER INDEX qualified_name alter_table_cmds
                { $$ = makeAlterTable($3, $4, OBJECT_INDEX, false); }
            | ALTER INDEX IF EXISTS qualified_name alter_table_cmds
                { $$ = makeAlterTable($5, $6, OBJECT_INDEX, true); }
            | ALTER INDEX qualified_name index_partition_cmd
                { $$ = makeAlterTable($3, list_make1($4), OBJECT_INDEX, false); }
            | ALTER INDEX ALL IN_P TABLESPACE name SET TABLESPACE name opt_nowait
                { $$ = makeMoveAll(OBJECT_INDEX, $6, NIL, $9, $10); }
            | ALTER INDEX ALL IN_P TABLESPACE name OWNED BY role_list SET TABLESPACE name
            opt_nowait
                { $$ = makeMoveAll(OBJECT_INDEX, $6, $9, $12, $13); }
            | ALTER SEQUENCE qualified_name alter_table_cmds
                { $$ = makeAlterTable($3, $4, OBJECT_SEQUENCE, false); }
            | ALTER SEQUENCE IF EXISTS qualified_name alter_table_cmds
                { $$ = makeAlterTable($5, $6, OBJECT_SEQUENCE, true); }
            | ALTER VIEW qualified_name alter_table_cmds
                { $$ = makeAlterTable($3, $4, OBJECT_VIEW, false); }
            | ALTER VIEW IF EXISTS qualified_name alter_table_cmds
                { $$ = makeAlterTable($5, $6, OBJECT_VIEW, true); }
            | ALTER MATERIALIZED VIEW qualified_name alter_table_cmds
                { $$ = makeAlterTable($4, $5, OBJECT_MATVIEW, false); }
            | ALTER MATERIALIZED VIEW IF EXISTS qualified_name alter_table_cmds
                { $$ = makeAlterTable($6, $7, OBJECT_MATVIEW, true); }
            | ALTER MATERIALIZED VIEW ALL IN_P TABLESPACE name SET TABLESPACE name opt_nowait
                { $$ = makeMoveAll(OBJECT_MATVIEW, $7, NIL, $10, $11); }
            | ALTER MATERIALIZED VIEW ALL IN_P TABLESPACE name OWNED BY role_list SET
            TABLESPACE name opt_nowait
                { $$ = makeMoveAll(OBJECT_MATVIEW, $7, $10, $13, $14); }
            | ALTER FOREIGN TABLE relation_expr alter_table_cmds
                { $$ = makeAlterTable($4, $5, OBJECT_FOREIGN_TABLE, false); }
            | ALTER FOREIGN TABLE IF EXISTS relation_expr alter_table_cmds
                { $$ = makeAlterTable($6, $7, OBJECT_FOREIGN_TABLE, true); }
        ;

alter_table_cmds:
            alter_table_cmd                     { $$ = list_make1($1); }
            | alter_table_cmds ',' alter_table_cmd { $$ = lappend($1, $3); }
        ;

partition_cmd:
            ATTACH PARTITION qualified_name PartitionBoundSpec
                { $$ = (Node *) makeAlterTableCmd(AT_AttachPartition, nullptr, makePartitionCmd($3, $4, false)); }
            | DETACH PARTITION qualified_name opt_concurrently
                { $$ = (Node *) makeAlterTableCmd(AT_DetachPartition, nullptr, makePartitionCmd($3, nullptr, $4)); }
            | DETACH PARTITION qualified_name FINALIZE
                { $$ = (Node *) makeAlterTableCmd(AT_DetachPartitionFinalize, nullptr, makePartitionCmd($3, nullptr, false)); }
        ;

index_partition_cmd:
            ATTACH PARTITION qualified_name
                { $$ = (Node *) makeAlterTableCmd(AT_AttachPartition, nullptr, makePartitionCmd($3, nullptr, false)); }
        ;

alter_table_cmd:
            ADD columnDef
                { $$ = (Node *) makeAlterTableCmd(AT_AddColumn, nullptr, $2); }
            | ADD IF NOT EXISTS columnDef
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_AddColumn, nullptr, $5);

                    n->missing_ok = true;
                    $$ = (Node *) n;
                }
            | ADD COLUMN columnDef
                { $$ = (Node *) makeAlterTableCmd(AT_AddColumn, nullptr, $3); }
            | ADD COLUMN IF NOT EXISTS columnDef
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_AddColumn, nullptr, $6);

                    n->missing_ok = true;
                    $$ = (Node *) n;
                }
            | ALTER opt_column ColId alter_column_default
                { $$ = (Node *) makeAlterTableCmd(AT_ColumnDefault, $3, $4); }
            | ALTER opt_column ColId DROP NOT NULL_P
                { $$ = (Node *) makeAlterTableCmd(AT_DropNotNull, $3, nullptr); }
            | ALTER opt_column ColId SET NOT NULL_P
                { $$ = (Node *) makeAlterTableCmd(AT_SetNotNull, $3, nullptr); }
            | ALTER opt_column ColId SET EXPRESSION AS '(' a_expr ')'
                { $$ = (Node *) makeAlterTableCmd(AT_SetExpression, $3, $8); }
            | ALTER opt_column ColId DROP EXPRESSION
                { $$ = (Node *) makeAlterTableCmd(AT_DropExpression, $3, nullptr); }
            | ALTER opt_column ColId DROP EXPRESSION IF EXISTS
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_DropExpression, $3, nullptr);

                    n->missing_ok = true;
                    $$ = (Node *) n;
                }
            | ALTER opt_column ColId SET STATISTICS set_statistics_value
                { $$ = (Node *) makeAlterTableCmd(AT_SetStatistics, $3, $6); }
            | ALTER opt_column Iconst SET STATISTICS set_statistics_value
                {
                    AlterTableCmd *n;

                    if ($3 <= 0 || $3 > QZ_INT16_MAX)
                        ereport(ERROR, errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                                errmsg("column number must be in range from 1 to %d", QZ_INT16_MAX),
                                parser_errposition(@3));
                    n = makeAlterTableCmd(AT_SetStatistics, nullptr, $6);
                    n->num = (int16) $3;
                    $$ = (Node *) n;
                }
            | ALTER opt_column ColId SET reloptions
                { $$ = (Node *) makeAlterTableCmd(AT_SetOptions, $3, (Node *) $5); }
            | ALTER opt_column ColId RESET reloptions
                { $$ = (Node *) makeAlterTableCmd(AT_ResetOptions, $3, (Node *) $5); }
            | ALTER opt_column ColId SET column_storage
                { $$ = (Node *) makeAlterTableCmd(AT_SetStorage, $3, (Node *) makeString($5)); }
            | ALTER opt_column ColId SET column_compression
                { $$ = (Node *) makeAlterTableCmd(AT_SetCompression, $3, (Node *) makeString($5)); }
            | ALTER opt_column ColId ADD GENERATED generated_when AS IDENTITY_P
            OptParenthesizedSeqOptList
                {
                    Constraint *c = makeConstraintNode(CONSTR_IDENTITY, @5);

                    c->generated_when = $6;
                    c->options = $9;
                    $$ = (Node *) makeAlterTableCmd(AT_AddIdentity, $3, (Node *) c);
                }
            | ALTER opt_column ColId alter_identity_column_option_list
                { $$ = (Node *) makeAlterTableCmd(AT_SetIdentity, $3, (Node *) $4); }
            | ALTER opt_column ColId DROP IDENTITY_P
                { $$ = (Node *) makeAlterTableCmd(AT_DropIdentity, $3, nullptr); }
            | ALTER opt_column ColId DROP IDENTITY_P IF EXISTS
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_DropIdentity, $3, nullptr);

                    n->missing_ok = true;
                    $$ = (Node *) n;
                }
            | DROP opt_column IF EXISTS ColId opt_drop_behavior
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_DropColumn, $5, nullptr);

                    n->behavior = $6;
                    n->missing_ok = true;
                    $$ = (Node *) n;
                }
            | DROP opt_column ColId opt_drop_behavior
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_DropColumn, $3, nullptr);

                    n->behavior = $4;
                    $$ = (Node *) n;
                }
            | ALTER opt_column ColId opt_set_data TYPE_P Typename opt_collate_clause alter_using
                {
                    ColumnDef *def = makeColumnDefinition(nullptr, $6, @6);

                    def->collClause = (CollateClause *) $7;
                    def->raw_default = $8;
                    $$ = (Node *) makeAlterTableCmd(AT_AlterColumnType, $3, (Node *) def);
                }
            | ALTER opt_column ColId alter_generic_options
                { $$ = (Node *) makeAlterTableCmd(AT_AlterColumnGenericOptions, $3, (Node *) $4); }
            | ADD TableConstraint
                { $$ = (Node *) makeAlterTableCmd(AT_AddConstraint, nullptr, $2); }
            | ALTER CONSTRAINT name ConstraintAttributeSpec
                {
                    ATAlterConstraint *c = makeNode(ATAlterConstraint);

                    c->conname = $3;
                    if ($4 & (CAS_NOT_ENFORCED | CAS_ENFORCED))
                        c->alterEnforceability = true;
                    if ($4 & (CAS_DEFERRABLE | CAS_NOT_DEFERRABLE | CAS_INITIALLY_DEFERRED |
                              CAS_INITIALLY_IMMEDIATE))
                        c->alterDeferrability = true;
                    if ($4 & CAS_NO_INHERIT)
                        c->alterInheritability = true;
                    /* a constraint that was checked cannot be declared unchecked */
                    if ($4 & CAS_NOT_VALID)
                        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("constraints cannot be altered to be NOT VALID"),
                                parser_errposition(@4));
                    processCASbits($4, @4, "FOREIGN KEY", &c->deferrable, &c->initdeferred,
                                   &c->is_enforced, nullptr, &c->noinherit, yyscanner);
                    $$ = (Node *) makeAlterTableCmd(AT_AlterConstraint, nullptr, (Node *) c);
                }
            | ALTER CONSTRAINT name INHERIT
                {
                    ATAlterConstraint *c = makeNode(ATAlterConstraint);

                    c->conname = $3;
                    c->alterInheritability = true;
                    c->noinherit = false;
                    $$ = (Node *) makeAlterTableCmd(AT_AlterConstraint, nullptr, (Node *) c);
                }
            | VALIDATE CONSTRAINT name
                { $$ = (Node *) makeAlterTableCmd(AT_ValidateConstraint, $3, nullptr); }
            | DROP CONSTRAINT IF EXISTS name opt_drop_behavior
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_DropConstraint, $5, nullptr);

                    n->behavior = $6;
                    n->missing_ok = true;
                    $$ = (Node *) n;
                }
            | DROP CONSTRAINT name opt_drop_behavior
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_DropConstraint, $3, nullptr);

                    n->behavior = $4;
                    $$ = (Node *) n;
                }
            | SET WITHOUT OIDS
                { $$ = (Node *) makeAlterTableCmd(AT_DropOids, nullptr, nullptr); }
            | CLUSTER ON name
                { $$ = (Node *) makeAlterTableCmd(AT_ClusterOn, $3, nullptr); }
            | SET WITHOUT CLUSTER
                { $$ = (Node *) makeAlterTableCmd(AT_DropCluster, nullptr, nullptr); }
            | SET LOGGED
                { $$ = (Node *) makeAlterTableCmd(AT_SetLogged, nullptr, nullptr); }
            | SET UNLOGGED
                { $$ = (Node *) makeAlterTableCmd(AT_SetUnLogged, nullptr, nullptr); }
            | ENABLE TRIGGER name
                { $$ = (Node *) makeAlterTableCmd(AT_EnableTrig, $3, nullptr); }
            | ENABLE ALWAYS TRIGGER name
                { $$ = (Node *) makeAlterTableCmd(AT_EnableAlwaysTrig, $4, nullptr); }
            | ENABLE REPLICA TRIGGER name
                { $$ = (Node *) makeAlterTableCmd(AT_EnableReplicaTrig, $4, nullptr); }
            | ENABLE TRIGGER ALL
                { $$ = (Node *) makeAlterTableCmd(AT_EnableTrigAll, nullptr, nullptr); }
            | ENABLE TRIGGER USER
                { $$ = (Node *) makeAlterTableCmd(AT_EnableTrigUser, nullptr, nullptr); }
            | DISABLE TRIGGER name
                { $$ = (Node *) makeAlterTableCmd(AT_DisableTrig, $3, nullptr); }
            | DISABLE TRIGGER ALL
                { $$ = (Node *) makeAlterTableCmd(AT_DisableTrigAll, nullptr, nullptr); }
            | DISABLE TRIGGER USER
                { $$ = (Node *) makeAlterTableCmd(AT_DisableTrigUser, nullptr, nullptr); }
            | ENABLE RULE name
                { $$ = (Node *) makeAlterTableCmd(AT_EnableRule, $3, nullptr); }
            | ENABLE ALWAYS RULE name
                { $$ = (Node *) makeAlterTableCmd(AT_EnableAlwaysRule, $4, nullptr); }
            | ENABLE REPLICA RULE name
                { $$ = (Node *) makeAlterTableCmd(AT_EnableReplicaRule, $4, nullptr); }
            | DISABLE RULE name
                { $$ = (Node *) makeAlterTableCmd(AT_DisableRule, $3, nullptr); }
            | INHERIT qualified_name
                { $$ = (Node *) makeAlterTableCmd(AT_AddInherit, nullptr, (Node *) $2); }
            | NO INHERIT qualified_name
                { $$ = (Node *) makeAlterTableCmd(AT_DropInherit, nullptr, (Node *) $3); }
            | OF any_name
                {
                    TypeName *type = makeTypeNameFromNameList($2);

                    type->location = @2;
                    $$ = (Node *) makeAlterTableCmd(AT_AddOf, nullptr, (Node *) type);
                }
            | NOT OF
                { $$ = (Node *) makeAlterTableCmd(AT_DropOf, nullptr, nullptr); }
            | OWNER TO RoleSpec
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_ChangeOwner, nullptr, nullptr);

                    n->newowner = $3;
                    $$ = (Node *) n;
                }
            | SET ACCESS METHOD set_access_method_name
                { $$ = (Node *) makeAlterTableCmd(AT_SetAccessMethod, $4, nullptr); }
            | SET TABLESPACE name
                { $$ = (Node *) makeAlterTableCmd(AT_SetTableSpace, $3, nullptr); }
            | SET reloptions
                { $$ = (Node *) makeAlterTableCmd(AT_SetRelOptions, nullptr, (Node *) $2); }
            | RESET reloptions
                { $$ = (Node *) makeAlterTableCmd(AT_ResetRelOptions, nullptr, (Node *) $2); }
            | REPLICA IDENTITY_P replica_identity
                { $$ = (Node *) makeAlterTableCmd(AT_ReplicaIdentity, nullptr, $3); }
            | ENABLE ROW LEVEL SECURITY
                { $$ = (Node *) makeAlterTableCmd(AT_EnableRowSecurity, nullptr, nullptr); }
            | DISABLE ROW LEVEL SECURITY
                { $$ = (Node *) makeAlterTableCmd(AT_DisableRowSecurity, nullptr, nullptr); }
            | FORCE ROW LEVEL SECURITY
                { $$ = (Node *) makeAlterTableCmd(AT_ForceRowSecurity, nullptr, nullptr); }
            | NO FORCE ROW LEVEL SECURITY
                { $$ = (Node *) makeAlterTableCmd(AT_NoForceRowSecurity, nullptr, nullptr); }
            | alter_generic_options
                { $$ = (Node *) makeAlterTableCmd(AT_GenericOptions, nullptr, (Node *) $1); }
        ;

opt_column:
            COLUMN
            | /* EMPTY */
        ;

opt_set_data:
            SET DATA_P
            | /* EMPTY */
        ;

alter_column_default:
            SET DEFAULT a_expr                  { $$ = $3; }
            | DROP DEFAULT                      { $$ = nullptr; }
        ;

alter_using:
            USING a_expr                        { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

set_statistics_value:
            SignedIconst                        { $$ = (Node *) makeInteger($1); }
            | DEFAULT                           { $$ = nullptr; }
        ;

set_access_method_name:
            ColId                               { $$ = $1; }
            | DEFAULT                           { $$ = nullptr; }
        ;

replica_identity:
            NOTHING                             { $$ = makeReplicaIdentity('n', nullptr); }
            | FULL                              { $$ = makeReplicaIdentity('f', nullptr); }
            | DEFAULT                           { $$ = makeReplicaIdentity('d', nullptr); }
            | USING INDEX name                  { $$ = makeReplicaIdentity('i', $3); }
        ;

alter_identity_column_option_list:
            alter_identity_column_option        { $$ = list_make1($1); }
            | alter_identity_column_option_list alter_identity_column_option
                { $$ = lappend($1, $2); }
        ;

alter_identity_column_option:
            RESTART
                { $$ = makeDefElem((char *) "restart", nullptr, @1); }
            | RESTART opt_with NumericOnly
                { $$ = makeDefElem((char *) "restart", $3, @1); }
            | SET SeqOptElem
                {
                    /* these belong to the sequence's own statement, not to the column */
                    if (strcmp($2->defname, "as") == 0 || strcmp($2->defname, "restart") == 0 ||
                        strcmp($2->defname, "owned_by") == 0)
                        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("sequence option \"%s\" not supported here", $2->defname),
                                parser_errposition(@2));
                    $$ = $2;
                }
            | SET GENERATED generated_when
                { $$ = makeDefElem((char *) "generated", (Node *) makeInteger($3), @1); }
        ;

alter_generic_options:
            OPTIONS '(' alter_generic_option_list ')' { $$ = $3; }
        ;

alter_generic_option_list:
            alter_generic_option_elem           { $$ = list_make1($1); }
            | alter_generic_option_list ',' alter_generic_option_elem { $$ = lappend($1, $3); }
        ;

alter_generic_option_elem:
            generic_option_elem                 { $$ = $1; }
            | SET generic_option_elem
                {
                    $$ = $2;
                    $$->defaction = DEFELEM_SET;
                }
            | ADD generic_option_elem
                {
                    $$ = $2;
                    $$->defaction = DEFELEM_ADD;
                }
            | DROP generic_option_name
                { $$ = makeDefElemExtended(nullptr, $2, nullptr, DEFELEM_DROP, @2); }
        ;

create_generic_options:
            OPTIONS '(' generic_option_list ')' { $$ = $3; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

generic_option_list:
            generic_option_elem                 { $$ = list_make1($1); }
            | generic_option_list ',' generic_option_elem { $$ = lappend($1, $3); }
        ;

generic_option_elem:
            generic_option_name generic_option_arg
                { $$ = makeDefElem($1, $2, @1); }
        ;

generic_option_name:
            ColLabel                            { $$ = $1; }
        ;

generic_option_arg:
            Sconst                              { $$ = (Node *) makeString($1); }
        ;

/* ALTER TYPE on a composite type: its attributes. */
AlterCompositeTypeStmt:
            ALTER TYPE_P any_name alter_type_cmds
                { $$ = makeAlterTable(makeRangeVarFromAnyName($3, @3, yyscanner), $4, OBJECT_TYPE, false); }
        ;

alter_type_cmds:
            alter_type_cmd                      { $$ = list_make1($1); }
            | alter_type_cmds ',' alter_type_cmd { $$ = lappend($1, $3); }
        ;

alter_type_cmd:
            ADD ATTRIBUTE TableFuncElement opt_drop_behavior
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_AddColumn, nullptr, $3);

                    n->behavior = $4;
                    $$ = (Node *) n;
                }
            | DROP ATTRIBUTE IF EXISTS ColId opt_drop_behavior
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_DropColumn, $5, nullptr);

                    n->behavior = $6;
                    n->missing_ok = true;
                    $$ = (Node *) n;
                }
            | DROP ATTRIBUTE ColId opt_drop_behavior
                {
                    AlterTableCmd *n = makeAlterTableCmd(AT_DropColumn, $3, nullptr);

                    n->behavior = $4;
                    $$ = (Node *) n;
                }
            | ALTER ATTRIBUTE ColId opt_set_data TYPE_P Typename opt_collate_clause
            opt_drop_behavior
                {
                    ColumnDef *def = makeColumnDefinition(nullptr, $6, @6);
                    AlterTableCmd *n;

                    def->collClause = (CollateClause *) $7;
                    n = makeAlterTableCmd(AT_AlterColumnType, $3, (Node *) def);
                    n->behavior = $8;
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * CREATE INDEX
 *****************************************************************************/

IndexStmt:
            CREATE opt_unique INDEX opt_concurrently opt_single_name ON relation_expr
            access_method_clause '(' index_params ')' opt_include opt_unique_null_treatment
            opt_reloptions OptTableSpace where_clause
                {
                    IndexStmt *n = makeNode(IndexStmt);

                    n->unique = $2;
                    n->concurrent = $4;
                    n->idxname = $5;
                    n->relation = $7;
                    n->accessMethod = $8;
                    n->indexParams = $10;
                    n->indexIncludingParams = $12;
                    n->nulls_not_distinct = $13;
                    n->options = $14;
                    n->tableSpace = $15;
                    n->whereClause = $16;
                    $$ = (Node *) n;
                }
            | CREATE opt_unique INDEX opt_concurrently IF NOT EXISTS name ON relation_expr
            access_method_clause '(' index_params ')' opt_include opt_unique_null_treatment
            opt_reloptions OptTableSpace where_clause
                {
                    IndexStmt *n = makeNode(IndexStmt);

                    n->unique = $2;
                    n->concurrent = $4;
                    n->idxname = $8;
                    n->relation = $10;
                    n->accessMethod = $11;
                    n->indexParams = $13;
                    n->indexIncludingParams = $15;
                    n->nulls_not_distinct = $16;
                    n->options = $17;
                    n->tableSpace = $18;
                    n->whereClause = $19;
                    n->if_not_exists = true;
                    $$ = (Node *) n;
                }
        ;

opt_unique:
            UNIQUE                              { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

access_method_clause:
            USING name                          { $$ = $2; }
            | /* EMPTY */                       { $$ = pstrdup("btree"); }
        ;

opt_include:
            INCLUDE '(' index_params ')'        { $$ = $3; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

opt_reloptions:
            WITH reloptions                     { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

/*****************************************************************************
 * CREATE SEQUENCE, ALTER SEQUENCE
 *****************************************************************************/

CreateSeqStmt:
            CREATE OptTemp SEQUENCE qualified_name OptSeqOptList
                {
                    CreateSeqStmt *n = makeNode(CreateSeqStmt);

                    $4->relpersistence = $2;
                    n->sequence = $4;
                    n->options = $5;
                    n->ownerId = InvalidOid;
                    $$ = (Node *) n;
                }
            | CREATE OptTemp SEQUENCE IF NOT EXISTS qualified_name OptSeqOptList
                {
                    CreateSeqStmt *n = makeNode(CreateSeqStmt);

                    $7->relpersistence = $2;
                    n->sequence = $7;
                    n->options = $8;
                    n->ownerId = InvalidOid;
                    n->if_not_exists = true;
                    $$ = (Node *) n;
                }
        ;

AlterSeqStmt:
            ALTER SEQUENCE qualified_name SeqOptList
                {
                    AlterSeqStmt *n = makeNode(AlterSeqStmt);

                    n->sequence = $3;
                    n->options = $4;
                    $$ = (Node *) n;
                }
            | ALTER SEQUENCE IF EXISTS qualified_name SeqOptList
                {
                    AlterSeqStmt *n = makeNode(AlterSeqStmt);

                    n->sequence = $5;
                    n->options = $6;
                    n->missing_ok = true;
                    $$ = (Node *) n;
                }
        ;

OptSeqOptList:
            SeqOptList                          { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

OptParenthesizedSeqOptList:
            '(' SeqOptList ')'                  { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

SeqOptList:
            SeqOptElem                          { $$ = list_make1($1); }
            | SeqOptList SeqOptElem             { $$ = lappend($1, $2); }
        ;

SeqOptElem:
            AS SimpleTypename
                { $$ = makeDefElem((char *) "as", (Node *) $2, @1); }
            | CACHE NumericOnly
                { $$ = makeDefElem((char *) "cache", $2, @1); }
            | CYCLE
                { $$ = makeDefElem((char *) "cycle", (Node *) makeBoolean(true), @1); }
            | NO CYCLE
                { $$ = makeDefElem((char *) "cycle", (Node *) makeBoolean(false), @1); }
            | INCREMENT opt_by NumericOnly
                { $$ = makeDefElem((char *) "increment", $3, @1); }
            | LOGGED
                { $$ = makeDefElem((char *) "logged", nullptr, @1); }
            | MAXVALUE NumericOnly
                { $$ = makeDefElem((char *) "maxvalue", $2, @1); }
            | MINVALUE NumericOnly
                { $$ = makeDefElem((char *) "minvalue", $2, @1); }
            | NO MAXVALUE
                { $$ = makeDefElem((char *) "maxvalue", nullptr, @1); }
            | NO MINVALUE
                { $$ = makeDefElem((char *) "minvalue", nullptr, @1); }
            | OWNED BY any_name
                { $$ = makeDefElem((char *) "owned_by", (Node *) $3, @1); }
            | SEQUENCE NAME_P any_name
                { $$ = makeDefElem((char *) "sequence_name", (Node *) $3, @1); }
            | START opt_with NumericOnly
                { $$ = makeDefElem((char *) "start", $3, @1); }
            | RESTART
                { $$ = makeDefElem((char *) "restart", nullptr, @1); }
            | RESTART opt_with NumericOnly
                { $$ = makeDefElem((char *) "restart", $3, @1); }
            | UNLOGGED
                { $$ = makeDefElem((char *) "unlogged", nullptr, @1); }
        ;

opt_by:
            BY
            | /* EMPTY */
        ;

/*****************************************************************************
 * CREATE TABLE AS, CREATE MATERIALIZED VIEW, REFRESH MATERIALIZED VIEW
 *****************************************************************************/

CreateAsStmt:
            CREATE OptTemp TABLE create_as_target AS SelectStmt opt_with_data
                {
                    $4->rel->relpersistence = $2;
                    $$ = makeCreateTableAs($6, $4, OBJECT_TABLE, false, $7);
                }
            | CREATE OptTemp TABLE IF NOT EXISTS create_as_target AS SelectStmt opt_with_data
                {
                    $7->rel->relpersistence = $2;
                    $$ = makeCreateTableAs($9, $7, OBJECT_TABLE, true, $10);
                }
            | CREATE OptTemp TABLE create_as_target AS EXECUTE name execute_param_clause
            opt_with_data
                {
                    ExecuteStmt *execute = makeNode(ExecuteStmt);

                    execute->name = $7;
                    execute->params = $8;
                    $4->rel->relpersistence = $2;
                    $$ = makeCreateTableAs((Node *) execute, $4, OBJECT_TABLE, false, $9);
                }
            | CREATE OptTemp TABLE IF NOT EXISTS create_as_target AS EXECUTE name
            execute_param_clause opt_with_data
                {
                    ExecuteStmt *execute = makeNode(ExecuteStmt);

                    execute->name = $10;
                    execute->params = $11;
                    $7->rel->relpersistence = $2;
                    $$ = makeCreateTableAs((Node *) execute, $7, OBJECT_TABLE, true, $12);
                }
        ;

create_as_target:
            qualified_name opt_column_list table_access_method_clause OptWith OnCommitOption
            OptTableSpace
                { $$ = makeIntoClause($1, $2, $3, $4, (OnCommitKind) $5, $6); }
        ;

opt_with_data:
            WITH DATA_P                         { $$ = true; }
            | WITH NO DATA_P                    { $$ = false; }
            | /* EMPTY */                       { $$ = true; }
        ;

CreateMatViewStmt:
            CREATE OptNoLog MATERIALIZED VIEW create_mv_target AS SelectStmt opt_with_data
                {
                    $5->rel->relpersistence = $2;
                    $$ = makeCreateTableAs($7, $5, OBJECT_MATVIEW, false, $8);
                }
            | CREATE OptNoLog MATERIALIZED VIEW IF NOT EXISTS create_mv_target AS SelectStmt
            opt_with_data
                {
                    $8->rel->relpersistence = $2;
                    $$ = makeCreateTableAs($10, $8, OBJECT_MATVIEW, true, $11);
                }
        ;

create_mv_target:
            qualified_name opt_column_list table_access_method_clause opt_reloptions
            OptTableSpace
                { $$ = makeIntoClause($1, $2, $3, $4, ONCOMMIT_NOOP, $5); }
        ;

OptNoLog:
            UNLOGGED                            { $$ = 'u'; }
            | /* EMPTY */                       { $$ = 'p'; }
        ;

RefreshMatViewStmt:
            REFRESH MATERIALIZED VIEW opt_concurrently qualified_name opt_with_data
                {
                    RefreshMatViewStmt *n = makeNode(RefreshMatViewStmt);

                    n->concurrent = $4;
                    n->relation = $5;
                    n->skipData = !$6;
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * CREATE STATISTICS, ALTER STATISTICS
 *****************************************************************************/

CreateStatsStmt:
            CREATE STATISTICS opt_qualified_name opt_name_list ON stats_params FROM from_list
                {
                    CreateStatsStmt *n = makeNode(CreateStatsStmt);

                    n->defnames = $3;
                    n->stat_types = $4;
                    n->exprs = $6;
                    n->relations = $8;
                    $$ = (Node *) n;
                }
            | CREATE STATISTICS IF NOT EXISTS any_name opt_name_list ON stats_params FROM
            from_list
                {
                    CreateStatsStmt *n = makeNode(CreateStatsStmt);

                    n->defnames = $6;
                    n->stat_types = $7;
                    n->exprs = $9;
                    n->relations = $11;
                    n->if_not_exists = true;
                    $$ = (Node *) n;
                }
        ;

stats_params:
            stats_param                         { $$ = list_make1($1); }
            | stats_params ',' stats_param      { $$ = lappend($1, $3); }
        ;

stats_param:
            ColId                               { $$ = makeStatsElem($1, nullptr); }
            | func_expr_windowless              { $$ = makeStatsElem(nullptr, $1); }
            | '(' a_expr ')'                    { $$ = makeStatsElem(nullptr, $2); }
        ;

AlterStatsStmt:
            ALTER STATISTICS any_name SET STATISTICS set_statistics_value
                {
                    AlterStatsStmt *n = makeNode(AlterStatsStmt);

                    n->defnames = $3;
                    n->stxstattarget = $6;
                    $$ = (Node *) n;
                }
            | ALTER STATISTICS IF EXISTS any_name SET STATISTICS set_statistics_value
                {
                    AlterStatsStmt *n = makeNode(AlterStatsStmt);

                    n->defnames = $5;
                    n->stxstattarget = $8;
                    n->missing_ok = true;
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * CREATE FUNCTION, CREATE PROCEDURE, ALTER FUNCTION
 *****************************************************************************/

CreateFunctionStmt:
            CREATE opt_or_replace FUNCTION func_name func_args_with_defaults RETURNS func_type
            opt_createfunc_opt_list opt_routine_body
                { $$ = makeCreateFunction(false, $2, $4, $5, $7, $8, $9); }
            | CREATE opt_or_replace FUNCTION func_name func_args_with_defaults RETURNS TABLE
            '(' table_func_column_list ')' opt_createfunc_opt_list opt_routine_body
                {
                    $$ = makeCreateFunction(false, $2, $4,
                                            mergeTableFuncParameters($5, $9, yyscanner),
                                            tableFunctionResultType($9, @7), $11, $12);
                }
            | CREATE opt_or_replace FUNCTION func_name func_args_with_defaults
            opt_createfunc_opt_list opt_routine_body
                { $$ = makeCreateFunction(false, $2, $4, $5, nullptr, $6, $7); }
            | CREATE opt_or_replace PROCEDURE func_name func_args_with_defaults
            opt_createfunc_opt_list opt_routine_body
                { $$ = makeCreateFunction(true, $2, $4, $5, nullptr, $6, $7); }
        ;

func_args_with_defaults:
            '(' func_args_with_defaults_list ')' { $$ = $2; }
            | '(' ')'                           { $$ = NIL; }
        ;

func_args_with_defaults_list:
            func_arg_with_default               { $$ = list_make1($1); }
            | func_args_with_defaults_list ',' func_arg_with_default { $$ = lappend($1, $3); }
        ;

func_arg_with_default:
            func_arg                            { $$ = $1; }
            | func_arg DEFAULT a_expr
                {
                    $$ = $1;
                    $$->defexpr = $3;
                }
            | func_arg '=' a_expr
                {
                    $$ = $1;
                    $$->defexpr = $3;
                }
        ;

table_func_column_list:
            table_func_column                   { $$ = list_make1($1); }
            | table_func_column_list ',' table_func_column { $$ = lappend($1, $3); }
        ;

table_func_column:
            param_name func_type                { $$ = makeFunctionParameter($1, $2, FUNC_PARAM_TABLE, @1); }
        ;

opt_createfunc_opt_list:
            createfunc_opt_list                 { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

createfunc_opt_list:
            createfunc_opt_item                 { $$ = list_make1($1); }
            | createfunc_opt_list createfunc_opt_item { $$ = lappend($1, $2); }
        ;

/* The options CREATE and ALTER share. */
common_func_opt_item:
            CALLED ON NULL_P INPUT
                { $$ = makeDefElem((char *) "strict", (Node *) makeBoolean(false), @1); }
            | RETURNS NULL_P ON NULL_P INPUT
                { $$ = makeDefElem((char *) "strict", (Node *) makeBoolean(true), @1); }
            | STRICT
                { $$ = makeDefElem((char *) "strict", (Node *) makeBoolean(true), @1); }
            | IMMUTABLE
                { $$ = makeDefElem((char *) "volatility", (Node *) makeString((char *) "immutable"), @1); }
            | STABLE
                { $$ = makeDefElem((char *) "volatility", (Node *) makeString((char *) "stable"), @1); }
            | VOLATILE
                { $$ = makeDefElem((char *) "volatility", (Node *) makeString((char *) "volatile"), @1); }
            | EXTERNAL SECURITY DEFINER
                { $$ = makeDefElem((char *) "security", (Node *) makeBoolean(true), @1); }
            | EXTERNAL SECURITY INVOKER
                { $$ = makeDefElem((char *) "security", (Node *) makeBoolean(false), @1); }
            | SECURITY DEFINER
                { $$ = makeDefElem((char *) "security", (Node *) makeBoolean(true), @1); }
            | SECURITY INVOKER
                { $$ = makeDefElem((char *) "security", (Node *) makeBoolean(false), @1); }
            | LEAKPROOF
                { $$ = makeDefElem((char *) "leakproof", (Node *) makeBoolean(true), @1); }
            | NOT LEAKPROOF
                { $$ = makeDefElem((char *) "leakproof", (Node *) makeBoolean(false), @1); }
            | COST NumericOnly
                { $$ = makeDefElem((char *) "cost", $2, @1); }
            | ROWS NumericOnly
                { $$ = makeDefElem((char *) "rows", $2, @1); }
            | SUPPORT any_name
                { $$ = makeDefElem((char *) "support", (Node *) $2, @1); }
            | FunctionSetResetClause
                { $$ = makeDefElem((char *) "set", (Node *) $1, @1); }
            | PARALLEL ColId
                { $$ = makeDefElem((char *) "parallel", (Node *) makeString($2), @1); }
        ;

createfunc_opt_item:
            AS func_as
                { $$ = makeDefElem((char *) "as", (Node *) $2, @1); }
            | LANGUAGE NonReservedWord_or_Sconst
                { $$ = makeDefElem((char *) "language", (Node *) makeString($2), @1); }
            | TRANSFORM transform_type_list
                { $$ = makeDefElem((char *) "transform", (Node *) $2, @1); }
            | WINDOW
                { $$ = makeDefElem((char *) "window", (Node *) makeBoolean(true), @1); }
            | common_func_opt_item
                { $$ = $1; }
        ;

/* The definition, or the object file and the symbol in it. */
func_as:
            Sconst                              { $$ = list_make1(makeString($1)); }
            | Sconst ',' Sconst                 { $$ = list_make2(makeString($1), makeString($3)); }
        ;

transform_type_list:
            FOR TYPE_P Typename                 { $$ = list_make1($3); }
            | transform_type_list ',' FOR TYPE_P Typename { $$ = lappend($1, $5); }
        ;

FunctionSetResetClause:
            SET set_rest_more                   { $$ = $2; }
            | VariableResetStmt                 { $$ = (VariableSetStmt *) $1; }
        ;

/*
 * A body in SQL: RETURN e, or BEGIN ATOMIC statements END kept as a list holding the list
 * of statements (so that an empty body differs from no body).
 */
opt_routine_body:
            ReturnStmt                          { $$ = $1; }
            | BEGIN_P ATOMIC routine_body_stmt_list END_P { $$ = (Node *) list_make1($3); }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

routine_body_stmt_list:
            routine_body_stmt_list routine_body_stmt ';'
                { $$ = $2 != nullptr ? lappend($1, $2) : $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

routine_body_stmt:
            stmt
            | ReturnStmt
        ;

ReturnStmt:
            RETURN a_expr
                {
                    ReturnStmt *n = makeNode(ReturnStmt);

                    n->returnval = $2;
                    $$ = (Node *) n;
                }
        ;

AlterFunctionStmt:
            ALTER FUNCTION function_with_argtypes alterfunc_opt_list opt_restrict
                { $$ = makeAlterFunction(OBJECT_FUNCTION, $3, $4); }
            | ALTER PROCEDURE function_with_argtypes alterfunc_opt_list opt_restrict
                { $$ = makeAlterFunction(OBJECT_PROCEDURE, $3, $4); }
            | ALTER ROUTINE function_with_argtypes alterfunc_opt_list opt_restrict
                { $$ = makeAlterFunction(OBJECT_ROUTINE, $3, $4); }
        ;

alterfunc_opt_list:
            common_func_opt_item                { $$ = list_make1($1); }
            | alterfunc_opt_list common_func_opt_item { $$ = lappend($1, $2); }
        ;

/* Accepted for the standard's sake; it changes nothing. */
opt_restrict:
            RESTRICT
            | /* EMPTY */
        ;

/*****************************************************************************
 * Aggregates, operators, base types and the other objects defined by an option list
 *****************************************************************************/

DefineStmt:
            CREATE opt_or_replace AGGREGATE func_name aggr_args definition
                { $$ = makeDefine(OBJECT_AGGREGATE, false, $4, $5, $6, false, $2); }
            | CREATE opt_or_replace AGGREGATE func_name old_aggr_definition
                { $$ = makeDefine(OBJECT_AGGREGATE, true, $4, NIL, $5, false, $2); }
            | CREATE OPERATOR any_operator definition
                {
                    DefElem *first = (DefElem *) linitial($4);

                    /*
                     * An operator needs at least its function, so one bare word can only be
                     * a signature that lacks its left argument.
                     */
                    if (list_length($4) == 1 && first->arg == nullptr)
                        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("missing argument"),
                                errhint("Use NONE to denote the missing argument of a unary operator."),
                                parser_errposition(first->location));
                    $$ = makeDefine(OBJECT_OPERATOR, false, $3, NIL, $4, false, false);
                }
            | CREATE TYPE_P any_name definition
                { $$ = makeDefine(OBJECT_TYPE, false, $3, NIL, $4, false, false); }
            | CREATE TYPE_P any_name
                { $$ = makeDefine(OBJECT_TYPE, false, $3, NIL, NIL, false, false); }
            | CREATE TYPE_P any_name AS '(' OptTableFuncElementList ')'
                {
                    CompositeTypeStmt *n = makeNode(CompositeTypeStmt);

                    n->typevar = makeRangeVarFromAnyName($3, @3, yyscanner);
                    n->coldeflist = $6;
                    $$ = (Node *) n;
                }
            | CREATE TYPE_P any_name AS ENUM '(' opt_enum_val_list ')'
                {
                    CreateEnumStmt *n = makeNode(CreateEnumStmt);

                    n->typeName = $3;
                    n->vals = $7;
                    $$ = (Node *) n;
                }
            | CREATE TYPE_P any_name AS RANGE definition
                {
                    CreateRangeStmt *n = makeNode(CreateRangeStmt);

                    n->typeName = $3;
                    n->params = $6;
                    $$ = (Node *) n;
                }
            | CREATE TEXT_P SEARCH PARSER any_name definition
                { $$ = makeDefine(OBJECT_TSPARSER, false, $5, NIL, $6, false, false); }
            | CREATE TEXT_P SEARCH DICTIONARY any_name definition
                { $$ = makeDefine(OBJECT_TSDICTIONARY, false, $5, NIL, $6, false, false); }
            | CREATE TEXT_P SEARCH TEMPLATE any_name definition
                { $$ = makeDefine(OBJECT_TSTEMPLATE, false, $5, NIL, $6, false, false); }
            | CREATE TEXT_P SEARCH CONFIGURATION any_name definition
                { $$ = makeDefine(OBJECT_TSCONFIGURATION, false, $5, NIL, $6, false, false); }
            | CREATE COLLATION any_name definition
                { $$ = makeDefine(OBJECT_COLLATION, false, $3, NIL, $4, false, false); }
            | CREATE COLLATION IF NOT EXISTS any_name definition
                { $$ = makeDefine(OBJECT_COLLATION, false, $6, NIL, $7, true, false); }
            | CREATE COLLATION any_name FROM any_name
                {
                    $$ = makeDefine(OBJECT_COLLATION, false, $3, NIL,
                                    list_make1(makeDefElem((char *) "from", (Node *) $5, @5)),
                                    false, false);
                }
            | CREATE COLLATION IF NOT EXISTS any_name FROM any_name
                {
                    $$ = makeDefine(OBJECT_COLLATION, false, $6, NIL,
                                    list_make1(makeDefElem((char *) "from", (Node *) $8, @8)),
                                    true, false);
                }
        ;

definition:
            '(' def_list ')'                    { $$ = $2; }
        ;

def_list:
            def_elem                            { $$ = list_make1($1); }
            | def_list ',' def_elem             { $$ = lappend($1, $3); }
        ;

def_elem:
            ColLabel '=' def_arg                { $$ = makeDefElem($1, $3, @1); }
            | ColLabel                          { $$ = makeDefElem($1, nullptr, @1); }
        ;

/* The definition list of an aggregate written without its argument list. */
old_aggr_definition:
            '(' old_aggr_list ')'               { $$ = $2; }
        ;

old_aggr_list:
            old_aggr_elem                       { $$ = list_make1($1); }
            | old_aggr_list ',' old_aggr_elem   { $$ = lappend($1, $3); }
        ;

old_aggr_elem:
            IDENTIFIER '=' def_arg              { $$ = makeDefElem($1, $3, @1); }
        ;

OptTableFuncElementList:
            TableFuncElementList                { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

opt_enum_val_list:
            enum_val_list                       { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

enum_val_list:
            Sconst                              { $$ = list_make1(makeString($1)); }
            | enum_val_list ',' Sconst          { $$ = lappend($1, makeString($3)); }
        ;

AlterEnumStmt:
            ALTER TYPE_P any_name ADD VALUE_P opt_if_not_exists Sconst
                { $$ = makeAlterEnum($3, nullptr, $7, nullptr, false, $6); }
            | ALTER TYPE_P any_name ADD VALUE_P opt_if_not_exists Sconst BEFORE Sconst
                { $$ = makeAlterEnum($3, nullptr, $7, $9, false, $6); }
            | ALTER TYPE_P any_name ADD VALUE_P opt_if_not_exists Sconst AFTER Sconst
                { $$ = makeAlterEnum($3, nullptr, $7, $9, true, $6); }
            | ALTER TYPE_P any_name RENAME VALUE_P Sconst TO Sconst
                { $$ = makeAlterEnum($3, $6, $8, nullptr, false, false); }
            | ALTER TYPE_P any_name DROP VALUE_P Sconst
                {
                    /* rows may still hold the value, and nothing would find them */
                    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("dropping an enum value is not implemented"),
                            parser_errposition(@4));
                    $$ = nullptr;
                }
        ;

opt_if_not_exists:
            IF NOT EXISTS                       { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

AlterTypeStmt:
            ALTER TYPE_P any_name SET '(' operator_def_list ')'
                {
                    AlterTypeStmt *n = makeNode(AlterTypeStmt);

                    n->typeName = $3;
                    n->options = $6;
                    $$ = (Node *) n;
                }
        ;

AlterOperatorStmt:
            ALTER OPERATOR operator_with_argtypes SET '(' operator_def_list ')'
                {
                    AlterOperatorStmt *n = makeNode(AlterOperatorStmt);

                    n->opername = $3;
                    n->options = $6;
                    $$ = (Node *) n;
                }
        ;

operator_def_list:
            operator_def_elem                   { $$ = list_make1($1); }
            | operator_def_list ',' operator_def_elem { $$ = lappend($1, $3); }
        ;

/* NONE removes the property. */
operator_def_elem:
            ColLabel '=' NONE                   { $$ = makeDefElem($1, nullptr, @1); }
            | ColLabel '=' operator_def_arg     { $$ = makeDefElem($1, $3, @1); }
        ;

operator_def_arg:
            func_type                           { $$ = (Node *) $1; }
            | reserved_keyword                  { $$ = (Node *) makeString(pstrdup($1)); }
            | qual_all_Op                       { $$ = (Node *) $1; }
            | NumericOnly                       { $$ = $1; }
            | Sconst                            { $$ = (Node *) makeString($1); }
        ;

/*****************************************************************************
 * Domains
 *****************************************************************************/

CreateDomainStmt:
            CREATE DOMAIN_P any_name opt_as Typename ColQualList
                {
                    CreateDomainStmt *n = makeNode(CreateDomainStmt);

                    n->domainname = $3;
                    n->typeName = $5;
                    SplitColQualList($6, &n->constraints, &n->collClause, yyscanner);
                    $$ = (Node *) n;
                }
        ;

AlterDomainStmt:
            ALTER DOMAIN_P any_name alter_column_default
                { $$ = makeAlterDomain('T', $3, nullptr, $4, DROP_RESTRICT, false); }
            | ALTER DOMAIN_P any_name DROP NOT NULL_P
                { $$ = makeAlterDomain('N', $3, nullptr, nullptr, DROP_RESTRICT, false); }
            | ALTER DOMAIN_P any_name SET NOT NULL_P
                { $$ = makeAlterDomain('O', $3, nullptr, nullptr, DROP_RESTRICT, false); }
            | ALTER DOMAIN_P any_name ADD DomainConstraint
                { $$ = makeAlterDomain('C', $3, nullptr, $5, DROP_RESTRICT, false); }
            | ALTER DOMAIN_P any_name DROP CONSTRAINT name opt_drop_behavior
                { $$ = makeAlterDomain('X', $3, $6, nullptr, $7, false); }
            | ALTER DOMAIN_P any_name DROP CONSTRAINT IF EXISTS name opt_drop_behavior
                { $$ = makeAlterDomain('X', $3, $8, nullptr, $9, true); }
            | ALTER DOMAIN_P any_name VALIDATE CONSTRAINT name
                { $$ = makeAlterDomain('V', $3, $6, nullptr, DROP_RESTRICT, false); }
        ;

DomainConstraint:
            CONSTRAINT name DomainConstraintElem
                {
                    Constraint *n = (Constraint *) $3;

                    n->conname = $2;
                    n->location = @1;
                    $$ = (Node *) n;
                }
            | DomainConstraintElem              { $$ = $1; }
        ;

DomainConstraintElem:
            CHECK '(' a_expr ')' ConstraintAttributeSpec
                {
                    Constraint *n = makeConstraintNode(CONSTR_CHECK, @1);

                    n->raw_expr = $3;
                    processCASbits($5, @5, "CHECK", nullptr, nullptr, nullptr,
                                   &n->skip_validation, &n->is_no_inherit, yyscanner);
                    n->is_enforced = true;
                    n->initially_valid = !n->skip_validation;
                    $$ = (Node *) n;
                }
            | NOT NULL_P ConstraintAttributeSpec
                {
                    Constraint *n = makeConstraintNode(CONSTR_NOTNULL, @1);

                    n->keys = list_make1(makeString((char *) "value"));
                    processCASbits($3, @3, "NOT NULL", nullptr, nullptr, nullptr, nullptr,
                                   nullptr, yyscanner);
                    n->initially_valid = true;
                    $$ = (Node *) n;
                }
            | NULL_P
                { $$ = (Node *) makeConstraintNode(CONSTR_NULL, @1); }
        ;

/*****************************************************************************
 * Operator classes and families
 *****************************************************************************/

CreateOpClassStmt:
            CREATE OPERATOR CLASS any_name opt_default FOR TYPE_P Typename USING name
            opt_opfamily AS opclass_item_list
                {
                    CreateOpClassStmt *n = makeNode(CreateOpClassStmt);

                    n->opclassname = $4;
                    n->isDefault = $5;
                    n->datatype = $8;
                    n->amname = $10;
                    n->opfamilyname = $11;
                    n->items = $13;
                    $$ = (Node *) n;
                }
        ;

opclass_item_list:
            opclass_item                        { $$ = list_make1($1); }
            | opclass_item_list ',' opclass_item { $$ = lappend($1, $3); }
        ;

opclass_item:
            OPERATOR Iconst any_operator opclass_purpose
                {
                    $$ = makeOpClassItem(OPCLASS_ITEM_OPERATOR,
                                         makeObjectWithArgs($3, NIL, NIL, false), $2, NIL);
                    ((CreateOpClassItem *) $$)->order_family = $4;
                }
            | OPERATOR Iconst operator_with_argtypes opclass_purpose
                {
                    $$ = makeOpClassItem(OPCLASS_ITEM_OPERATOR, $3, $2, NIL);
                    ((CreateOpClassItem *) $$)->order_family = $4;
                }
            | FUNCTION Iconst function_with_argtypes
                { $$ = makeOpClassItem(OPCLASS_ITEM_FUNCTION, $3, $2, NIL); }
            | FUNCTION Iconst '(' type_list ')' function_with_argtypes
                { $$ = makeOpClassItem(OPCLASS_ITEM_FUNCTION, $6, $2, $4); }
            | STORAGE Typename
                {
                    $$ = makeOpClassItem(OPCLASS_ITEM_STORAGETYPE, nullptr, 0, NIL);
                    ((CreateOpClassItem *) $$)->storedtype = $2;
                }
        ;

opt_default:
            DEFAULT                             { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

opt_opfamily:
            FAMILY any_name                     { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

/* An operator for searching (no family) or for ordering by the family given. */
opclass_purpose:
            FOR SEARCH                          { $$ = NIL; }
            | FOR ORDER BY any_name             { $$ = $4; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

CreateOpFamilyStmt:
            CREATE OPERATOR FAMILY any_name USING name
                {
                    CreateOpFamilyStmt *n = makeNode(CreateOpFamilyStmt);

                    n->opfamilyname = $4;
                    n->amname = $6;
                    $$ = (Node *) n;
                }
        ;

AlterOpFamilyStmt:
            ALTER OPERATOR FAMILY any_name USING name ADD opclass_item_list
                { $$ = makeAlterOpFamily($4, $6, false, $8); }
            | ALTER OPERATOR FAMILY any_name USING name DROP opclass_drop_list
                { $$ = makeAlterOpFamily($4, $6, true, $8); }
        ;

opclass_drop_list:
            opclass_drop                        { $$ = list_make1($1); }
            | opclass_drop_list ',' opclass_drop { $$ = lappend($1, $3); }
        ;

opclass_drop:
            OPERATOR Iconst '(' type_list ')'
                { $$ = makeOpClassItem(OPCLASS_ITEM_OPERATOR, nullptr, $2, $4); }
            | FUNCTION Iconst '(' type_list ')'
                { $$ = makeOpClassItem(OPCLASS_ITEM_FUNCTION, nullptr, $2, $4); }
        ;

/*****************************************************************************
 * Casts, transforms, conversions, collations, languages, access methods, assertions
 *****************************************************************************/

CreateCastStmt:
            CREATE CAST '(' Typename AS Typename ')' WITH FUNCTION function_with_argtypes
            cast_context
                { $$ = makeCreateCast($4, $6, $10, (CoercionContext) $11, false); }
            | CREATE CAST '(' Typename AS Typename ')' WITHOUT FUNCTION cast_context
                { $$ = makeCreateCast($4, $6, nullptr, (CoercionContext) $10, false); }
            | CREATE CAST '(' Typename AS Typename ')' WITH INOUT cast_context
                { $$ = makeCreateCast($4, $6, nullptr, (CoercionContext) $10, true); }
        ;

cast_context:
            AS IMPLICIT                         { $$ = COERCION_IMPLICIT; }
            | AS ASSIGNMENT                     { $$ = COERCION_ASSIGNMENT; }
            | /* EMPTY */                       { $$ = COERCION_EXPLICIT; }
        ;

CreateTransformStmt:
            CREATE opt_or_replace TRANSFORM FOR Typename LANGUAGE name '(' transform_element_list ')'
                {
                    CreateTransformStmt *n = makeNode(CreateTransformStmt);

                    n->replace = $2;
                    n->type_name = $5;
                    n->lang = $7;
                    n->fromsql = (ObjectWithArgs *) linitial($9);
                    n->tosql = (ObjectWithArgs *) list_nth($9, 1);
                    $$ = (Node *) n;
                }
        ;

/* (from-SQL function or null, to-SQL function or null) */
transform_element_list:
            FROM SQL WITH FUNCTION function_with_argtypes ',' TO SQL WITH FUNCTION
            function_with_argtypes
                { $$ = list_make2($5, $11); }
            | TO SQL WITH FUNCTION function_with_argtypes ',' FROM SQL WITH FUNCTION
            function_with_argtypes
                { $$ = list_make2($11, $5); }
            | FROM SQL WITH FUNCTION function_with_argtypes
                { $$ = list_make2($5, nullptr); }
            | TO SQL WITH FUNCTION function_with_argtypes
                { $$ = list_make2(nullptr, $5); }
        ;

CreateConversionStmt:
            CREATE opt_default CONVERSION_P any_name FOR Sconst TO Sconst FROM any_name
                {
                    CreateConversionStmt *n = makeNode(CreateConversionStmt);

                    n->conversion_name = $4;
                    n->for_encoding_name = $6;
                    n->to_encoding_name = $8;
                    n->func_name = $10;
                    n->def = $2;
                    $$ = (Node *) n;
                }
        ;

AlterCollationStmt:
            ALTER COLLATION any_name REFRESH VERSION_P
                {
                    AlterCollationStmt *n = makeNode(AlterCollationStmt);

                    n->collname = $3;
                    $$ = (Node *) n;
                }
        ;

CreatePLangStmt:
            CREATE opt_or_replace opt_trusted opt_procedural LANGUAGE name
                { $$ = makeCreateLanguage($2, $6, NIL, NIL, NIL, $3); }
            | CREATE opt_or_replace opt_trusted opt_procedural LANGUAGE name HANDLER handler_name
            opt_inline_handler opt_validator
                { $$ = makeCreateLanguage($2, $6, $8, $9, $10, $3); }
        ;

opt_trusted:
            TRUSTED                             { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

opt_inline_handler:
            INLINE handler_name                 { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

validator_clause:
            VALIDATOR handler_name              { $$ = $2; }
            | NO VALIDATOR                      { $$ = NIL; }
        ;

opt_validator:
            validator_clause                    { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

CreateAmStmt:
            CREATE ACCESS METHOD name TYPE_P am_type HANDLER handler_name
                {
                    CreateAmStmt *n = makeNode(CreateAmStmt);

                    n->amname = $4;
                    n->handler_name = $8;
                    n->amtype = $6;
                    $$ = (Node *) n;
                }
        ;

am_type:
            INDEX                               { $$ = 'i'; }
            | TABLE                             { $$ = 't'; }
        ;

CreateAssertionStmt:
            CREATE ASSERTION any_name CHECK '(' a_expr ')' ConstraintAttributeSpec
                {
                    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("CREATE ASSERTION is not yet implemented"),
                            parser_errposition(@1));
                    $$ = nullptr;
                }
        ;

/*****************************************************************************
 * ALTER TEXT SEARCH DICTIONARY, ALTER TEXT SEARCH CONFIGURATION
 *****************************************************************************/

AlterTSDictionaryStmt:
            ALTER TEXT_P SEARCH DICTIONARY any_name definition
                {
                    AlterTSDictionaryStmt *n = makeNode(AlterTSDictionaryStmt);

                    n->dictname = $5;
                    n->options = $6;
                    $$ = (Node *) n;
                }
        ;

AlterTSConfigurationStmt:
            ALTER TEXT_P SEARCH CONFIGURATION any_name ADD MAPPING FOR name_list WITH
            any_name_list
                { $$ = makeAlterTSConfiguration(ALTER_TSCONFIG_ADD_MAPPING, $5, $9, $11, false, false, false); }
            | ALTER TEXT_P SEARCH CONFIGURATION any_name ALTER MAPPING FOR name_list WITH
            any_name_list
                { $$ = makeAlterTSConfiguration(ALTER_TSCONFIG_ALTER_MAPPING_FOR_TOKEN, $5, $9, $11, true, false, false); }
            | ALTER TEXT_P SEARCH CONFIGURATION any_name ALTER MAPPING REPLACE any_name WITH
            any_name
                { $$ = makeAlterTSConfiguration(ALTER_TSCONFIG_REPLACE_DICT, $5, NIL, list_make2($9, $11), false, true, false); }
            | ALTER TEXT_P SEARCH CONFIGURATION any_name ALTER MAPPING FOR name_list REPLACE
            any_name WITH any_name
                { $$ = makeAlterTSConfiguration(ALTER_TSCONFIG_REPLACE_DICT_FOR_TOKEN, $5, $9, list_make2($11, $13), false, true, false); }
            | ALTER TEXT_P SEARCH CONFIGURATION any_name DROP MAPPING FOR name_list
                { $$ = makeAlterTSConfiguration(ALTER_TSCONFIG_DROP_MAPPING, $5, $9, NIL, false, false, false); }
            | ALTER TEXT_P SEARCH CONFIGURATION any_name DROP MAPPING IF EXISTS FOR name_list
                { $$ = makeAlterTSConfiguration(ALTER_TSCONFIG_DROP_MAPPING, $5, $11, NIL, false, false, true); }
        ;

any_name_list:
            any_name                            { $$ = list_make1($1); }
            | any_name_list ',' any_name        { $$ = lappend($1, $3); }
        ;

/*****************************************************************************
 * CREATE SCHEMA
 *
 * A schema may be created with the objects that go into it; with IF NOT EXISTS it may not.
 *****************************************************************************/

CreateSchemaStmt:
            CREATE SCHEMA opt_single_name AUTHORIZATION RoleSpec OptSchemaEltList
                { $$ = makeCreateSchema($3, $5, $6, false, @6, yyscanner); }
            | CREATE SCHEMA ColId OptSchemaEltList
                { $$ = makeCreateSchema($3, nullptr, $4, false, @4, yyscanner); }
            | CREATE SCHEMA IF NOT EXISTS opt_single_name AUTHORIZATION RoleSpec
            OptSchemaEltList
                { $$ = makeCreateSchema($6, $8, $9, true, @9, yyscanner); }
            | CREATE SCHEMA IF NOT EXISTS ColId OptSchemaEltList
                { $$ = makeCreateSchema($6, nullptr, $7, true, @7, yyscanner); }
        ;

OptSchemaEltList:
            OptSchemaEltList schema_stmt        { $$ = lappend($1, $2); }
            | /* EMPTY */                       { $$ = NIL; }
        ;

schema_stmt:
            CreateStmt
            | GrantStmt
            | IndexStmt
            | CreateSeqStmt
            | CreateTrigStmt
            | ViewStmt
        ;

/*****************************************************************************
 * CREATE VIEW, CREATE RULE
 *****************************************************************************/

ViewStmt:
            CREATE OptTemp VIEW qualified_name opt_column_list opt_reloptions AS SelectStmt
            opt_check_option
                { $$ = makeView($4, $2, $5, $8, false, $6, (ViewCheckOptionKind) $9); }
            | CREATE OR REPLACE OptTemp VIEW qualified_name opt_column_list opt_reloptions AS
            SelectStmt opt_check_option
                { $$ = makeView($6, $4, $7, $10, true, $8, (ViewCheckOptionKind) $11); }
            | CREATE OptTemp RECURSIVE VIEW qualified_name '(' columnList ')' opt_reloptions AS
            SelectStmt opt_check_option
                {
                    if ($12 != NO_CHECK_OPTION)
                        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("WITH CHECK OPTION not supported on recursive views"),
                                parser_errposition(@12));
                    $$ = makeView($5, $2, $7, makeRecursiveViewQuery($5->relname, $7, $11),
                                  false, $9, NO_CHECK_OPTION);
                }
            | CREATE OR REPLACE OptTemp RECURSIVE VIEW qualified_name '(' columnList ')'
            opt_reloptions AS SelectStmt opt_check_option
                {
                    if ($14 != NO_CHECK_OPTION)
                        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("WITH CHECK OPTION not supported on recursive views"),
                                parser_errposition(@14));
                    $$ = makeView($7, $4, $9, makeRecursiveViewQuery($7->relname, $9, $13),
                                  true, $11, NO_CHECK_OPTION);
                }
        ;

opt_check_option:
            WITH CHECK OPTION                   { $$ = CASCADED_CHECK_OPTION; }
            | WITH CASCADED CHECK OPTION        { $$ = CASCADED_CHECK_OPTION; }
            | WITH LOCAL CHECK OPTION           { $$ = LOCAL_CHECK_OPTION; }
            | /* EMPTY */                       { $$ = NO_CHECK_OPTION; }
        ;

RuleStmt:
            CREATE opt_or_replace RULE name AS ON event TO qualified_name where_clause DO
            opt_instead RuleActionList
                {
                    RuleStmt *n = makeNode(RuleStmt);

                    n->replace = $2;
                    n->relation = $9;
                    n->rulename = $4;
                    n->whereClause = $10;
                    n->event = (CmdType) $7;
                    n->instead = $12;
                    n->actions = $13;
                    $$ = (Node *) n;
                }
        ;

RuleActionList:
            NOTHING                             { $$ = NIL; }
            | RuleActionStmt                    { $$ = list_make1($1); }
            | '(' RuleActionMulti ')'           { $$ = $2; }
        ;

/* Empty statements between the semicolons are dropped. */
RuleActionMulti:
            RuleActionMulti ';' RuleActionStmtOrEmpty
                { $$ = $3 != nullptr ? lappend($1, $3) : $1; }
            | RuleActionStmtOrEmpty
                { $$ = $1 != nullptr ? list_make1($1) : NIL; }
        ;

RuleActionStmt:
            SelectStmt
            | InsertStmt
            | UpdateStmt
            | DeleteStmt
            | NotifyStmt
        ;

RuleActionStmtOrEmpty:
            RuleActionStmt                      { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

event:
            SELECT                              { $$ = CMD_SELECT; }
            | UPDATE                            { $$ = CMD_UPDATE; }
            | DELETE_P                          { $$ = CMD_DELETE; }
            | INSERT                            { $$ = CMD_INSERT; }
        ;

opt_instead:
            INSTEAD                             { $$ = true; }
            | ALSO                              { $$ = false; }
            | /* EMPTY */                       { $$ = false; }
        ;

opt_or_replace:
            OR REPLACE                          { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

/*****************************************************************************
 * CREATE TRIGGER, CREATE EVENT TRIGGER, ALTER EVENT TRIGGER
 *****************************************************************************/

CreateTrigStmt:
            CREATE opt_or_replace TRIGGER name TriggerActionTime TriggerEvents ON
            qualified_name TriggerReferencing TriggerForSpec TriggerWhen EXECUTE
            FUNCTION_or_PROCEDURE func_name '(' TriggerFuncArgs ')'
                {
                    CreateTrigStmt *n = makeNode(CreateTrigStmt);

                    n->replace = $2;
                    n->isconstraint = false;
                    n->trigname = $4;
                    n->relation = $8;
                    n->funcname = $14;
                    n->args = $16;
                    n->row = $10;
                    n->timing = (int16) $5;
                    n->events = (int16) ((Integer *) linitial($6))->intval;
                    n->columns = (List *) list_nth($6, 1);
                    n->whenClause = $11;
                    n->transitionRels = $9;
                    $$ = (Node *) n;
                }
            | CREATE opt_or_replace CONSTRAINT TRIGGER name AFTER TriggerEvents ON
            qualified_name OptConstrFromTable ConstraintAttributeSpec FOR EACH ROW TriggerWhen
            EXECUTE FUNCTION_or_PROCEDURE func_name '(' TriggerFuncArgs ')'
                {
                    CreateTrigStmt *n = makeNode(CreateTrigStmt);

                    if ($2)
                        ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                                errmsg("CREATE OR REPLACE CONSTRAINT TRIGGER is not supported"),
                                parser_errposition(@1));
                    n->replace = false;
                    n->isconstraint = true;
                    n->trigname = $5;
                    n->relation = $9;
                    n->funcname = $18;
                    n->args = $20;
                    n->row = true;
                    n->timing = TRIGGER_TYPE_AFTER;
                    n->events = (int16) ((Integer *) linitial($7))->intval;
                    n->columns = (List *) list_nth($7, 1);
                    n->whenClause = $15;
                    n->transitionRels = NIL;
                    processCASbits($11, @11, "TRIGGER", &n->deferrable, &n->initdeferred,
                                   nullptr, nullptr, nullptr, yyscanner);
                    n->constrrel = $10;
                    $$ = (Node *) n;
                }
        ;

TriggerActionTime:
            BEFORE                              { $$ = TRIGGER_TYPE_BEFORE; }
            | AFTER                             { $$ = TRIGGER_TYPE_AFTER; }
            | INSTEAD OF                        { $$ = TRIGGER_TYPE_INSTEAD; }
        ;

/* (event bits as an Integer, columns of UPDATE OF) */
TriggerEvents:
            TriggerOneEvent                     { $$ = $1; }
            | TriggerEvents OR TriggerOneEvent
                {
                    int32 events1 = ((Integer *) linitial($1))->intval;
                    int32 events2 = ((Integer *) linitial($3))->intval;

                    if (events1 & events2)
                        parser_yyerror("duplicate trigger events specified");
                    $$ = list_make2(makeInteger(events1 | events2),
                                    list_concat((List *) list_nth($1, 1), (List *) list_nth($3, 1)));
                }
        ;

TriggerOneEvent:
            INSERT                              { $$ = list_make2(makeInteger(TRIGGER_TYPE_INSERT), NIL); }
            | DELETE_P                          { $$ = list_make2(makeInteger(TRIGGER_TYPE_DELETE), NIL); }
            | UPDATE                            { $$ = list_make2(makeInteger(TRIGGER_TYPE_UPDATE), NIL); }
            | UPDATE OF columnList              { $$ = list_make2(makeInteger(TRIGGER_TYPE_UPDATE), $3); }
            | TRUNCATE                          { $$ = list_make2(makeInteger(TRIGGER_TYPE_TRUNCATE), NIL); }
        ;

TriggerReferencing:
            REFERENCING TriggerTransitions      { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

TriggerTransitions:
            TriggerTransition                   { $$ = list_make1($1); }
            | TriggerTransitions TriggerTransition { $$ = lappend($1, $2); }
        ;

TriggerTransition:
            TransitionOldOrNew TransitionRowOrTable opt_as ColId
                {
                    TriggerTransition *n = makeNode(TriggerTransition);

                    n->name = $4;
                    n->isNew = $1;
                    n->isTable = $2;
                    $$ = (Node *) n;
                }
        ;

TransitionOldOrNew:
            NEW                                 { $$ = true; }
            | OLD                               { $$ = false; }
        ;

TransitionRowOrTable:
            TABLE                               { $$ = true; }
            | ROW                               { $$ = false; }
        ;

/* Row-level or statement-level; statement-level when not written. */
TriggerForSpec:
            FOR TriggerForOptEach TriggerForType { $$ = $3; }
            | /* EMPTY */                       { $$ = false; }
        ;

TriggerForOptEach:
            EACH
            | /* EMPTY */
        ;

TriggerForType:
            ROW                                 { $$ = true; }
            | STATEMENT                         { $$ = false; }
        ;

TriggerWhen:
            WHEN '(' a_expr ')'                 { $$ = $3; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

FUNCTION_or_PROCEDURE:
            FUNCTION
            | PROCEDURE
        ;

TriggerFuncArgs:
            TriggerFuncArg                      { $$ = list_make1($1); }
            | TriggerFuncArgs ',' TriggerFuncArg { $$ = lappend($1, $3); }
            | /* EMPTY */                       { $$ = NIL; }
        ;

/* Every argument reaches the trigger function as text. */
TriggerFuncArg:
            Iconst                              { $$ = (Node *) makeString(psprintf("%d", $1)); }
            | FLOAT_LITERAL                     { $$ = (Node *) makeString($1); }
            | Sconst                            { $$ = (Node *) makeString($1); }
            | ColLabel                          { $$ = (Node *) makeString($1); }
        ;

OptConstrFromTable:
            FROM qualified_name                 { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

CreateEventTrigStmt:
            CREATE EVENT TRIGGER name ON ColLabel EXECUTE FUNCTION_or_PROCEDURE func_name '(' ')'
                {
                    CreateEventTrigStmt *n = makeNode(CreateEventTrigStmt);

                    n->trigname = $4;
                    n->eventname = $6;
                    n->whenclause = NIL;
                    n->funcname = $9;
                    $$ = (Node *) n;
                }
            | CREATE EVENT TRIGGER name ON ColLabel WHEN event_trigger_when_list EXECUTE
            FUNCTION_or_PROCEDURE func_name '(' ')'
                {
                    CreateEventTrigStmt *n = makeNode(CreateEventTrigStmt);

                    n->trigname = $4;
                    n->eventname = $6;
                    n->whenclause = $8;
                    n->funcname = $11;
                    $$ = (Node *) n;
                }
        ;

event_trigger_when_list:
            event_trigger_when_item             { $$ = list_make1($1); }
            | event_trigger_when_list AND event_trigger_when_item { $$ = lappend($1, $3); }
        ;

event_trigger_when_item:
            ColId IN_P '(' event_trigger_value_list ')'
                { $$ = makeDefElem($1, (Node *) $4, @1); }
        ;

event_trigger_value_list:
            Sconst                              { $$ = list_make1(makeString($1)); }
            | event_trigger_value_list ',' Sconst { $$ = lappend($1, makeString($3)); }
        ;

AlterEventTrigStmt:
            ALTER EVENT TRIGGER name enable_trigger
                {
                    AlterEventTrigStmt *n = makeNode(AlterEventTrigStmt);

                    n->trigname = $4;
                    n->tgenabled = $5;
                    $$ = (Node *) n;
                }
        ;

enable_trigger:
            ENABLE                              { $$ = 'O'; }
            | ENABLE REPLICA                    { $$ = 'R'; }
            | ENABLE ALWAYS                     { $$ = 'A'; }
            | DISABLE                           { $$ = 'D'; }
        ;

/*****************************************************************************
 * CREATE POLICY, ALTER POLICY
 *****************************************************************************/

CreatePolicyStmt:
            CREATE POLICY name ON qualified_name RowSecurityDefaultPermissive
            RowSecurityDefaultForCmd RowSecurityDefaultToRole RowSecurityOptionalExpr
            RowSecurityOptionalWithCheck
                {
                    CreatePolicyStmt *n = makeNode(CreatePolicyStmt);

                    n->policy_name = $3;
                    n->table = $5;
                    n->permissive = $6;
                    n->cmd_name = $7;
                    n->roles = $8;
                    n->qual = $9;
                    n->with_check = $10;
                    $$ = (Node *) n;
                }
        ;

AlterPolicyStmt:
            ALTER POLICY name ON qualified_name RowSecurityOptionalToRole RowSecurityOptionalExpr
            RowSecurityOptionalWithCheck
                {
                    AlterPolicyStmt *n = makeNode(AlterPolicyStmt);

                    n->policy_name = $3;
                    n->table = $5;
                    n->roles = $6;
                    n->qual = $7;
                    n->with_check = $8;
                    $$ = (Node *) n;
                }
        ;

RowSecurityOptionalExpr:
            USING '(' a_expr ')'                { $$ = $3; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

RowSecurityOptionalWithCheck:
            WITH CHECK '(' a_expr ')'           { $$ = $4; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

/* Without TO, a new policy applies to everyone. */
RowSecurityDefaultToRole:
            TO role_list                        { $$ = $2; }
            | /* EMPTY */                       { $$ = list_make1(makeRoleSpecification(ROLESPEC_PUBLIC, -1)); }
        ;

RowSecurityOptionalToRole:
            TO role_list                        { $$ = $2; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

RowSecurityDefaultPermissive:
            AS IDENTIFIER
                {
                    if (strcmp($2, "permissive") == 0)
                        $$ = true;
                    else if (strcmp($2, "restrictive") == 0)
                        $$ = false;
                    else
                        ereport(ERROR, errcode(ERRCODE_SYNTAX_ERROR),
                                errmsg("unrecognized row security option \"%s\"", $2),
                                errhint("Only PERMISSIVE or RESTRICTIVE policies are supported currently."),
                                parser_errposition(@2));
                }
            | /* EMPTY */                       { $$ = true; }
        ;

RowSecurityDefaultForCmd:
            FOR row_security_cmd                { $$ = $2; }
            | /* EMPTY */                       { $$ = pstrdup("all"); }
        ;

row_security_cmd:
            ALL                                 { $$ = pstrdup("all"); }
            | SELECT                            { $$ = pstrdup("select"); }
            | INSERT                            { $$ = pstrdup("insert"); }
            | UPDATE                            { $$ = pstrdup("update"); }
            | DELETE_P                          { $$ = pstrdup("delete"); }
        ;

/*****************************************************************************
 * Extensions
 *****************************************************************************/

CreateExtensionStmt:
            CREATE EXTENSION name opt_with create_extension_opt_list
                {
                    CreateExtensionStmt *n = makeNode(CreateExtensionStmt);

                    n->extname = $3;
                    n->options = $5;
                    $$ = (Node *) n;
                }
            | CREATE EXTENSION IF NOT EXISTS name opt_with create_extension_opt_list
                {
                    CreateExtensionStmt *n = makeNode(CreateExtensionStmt);

                    n->extname = $6;
                    n->if_not_exists = true;
                    n->options = $8;
                    $$ = (Node *) n;
                }
        ;

create_extension_opt_list:
            create_extension_opt_list create_extension_opt_item { $$ = lappend($1, $2); }
            | /* EMPTY */                       { $$ = NIL; }
        ;

create_extension_opt_item:
            SCHEMA name
                { $$ = makeDefElem((char *) "schema", (Node *) makeString($2), @1); }
            | VERSION_P NonReservedWord_or_Sconst
                { $$ = makeDefElem((char *) "new_version", (Node *) makeString($2), @1); }
            | FROM NonReservedWord_or_Sconst
                {
                    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("CREATE EXTENSION ... FROM is no longer supported"),
                            parser_errposition(@1));
                    $$ = nullptr;
                }
            | CASCADE
                { $$ = makeDefElem((char *) "cascade", (Node *) makeBoolean(true), @1); }
        ;

AlterExtensionStmt:
            ALTER EXTENSION name UPDATE alter_extension_opt_list
                {
                    AlterExtensionStmt *n = makeNode(AlterExtensionStmt);

                    n->extname = $3;
                    n->options = $5;
                    $$ = (Node *) n;
                }
        ;

alter_extension_opt_list:
            alter_extension_opt_list alter_extension_opt_item { $$ = lappend($1, $2); }
            | /* EMPTY */                       { $$ = NIL; }
        ;

alter_extension_opt_item:
            TO NonReservedWord_or_Sconst
                { $$ = makeDefElem((char *) "new_version", (Node *) makeString($2), @1); }
        ;

AlterExtensionContentsStmt:
            ALTER EXTENSION name add_drop object_type_name name
                { $$ = makeExtensionContents($3, $4, $5, (Node *) makeString($6)); }
            | ALTER EXTENSION name add_drop object_type_any_name any_name
                { $$ = makeExtensionContents($3, $4, $5, (Node *) $6); }
            | ALTER EXTENSION name add_drop AGGREGATE aggregate_with_argtypes
                { $$ = makeExtensionContents($3, $4, OBJECT_AGGREGATE, (Node *) $6); }
            | ALTER EXTENSION name add_drop CAST '(' Typename AS Typename ')'
                { $$ = makeExtensionContents($3, $4, OBJECT_CAST, (Node *) list_make2($7, $9)); }
            | ALTER EXTENSION name add_drop DOMAIN_P Typename
                { $$ = makeExtensionContents($3, $4, OBJECT_DOMAIN, (Node *) $6); }
            | ALTER EXTENSION name add_drop FUNCTION function_with_argtypes
                { $$ = makeExtensionContents($3, $4, OBJECT_FUNCTION, (Node *) $6); }
            | ALTER EXTENSION name add_drop OPERATOR operator_with_argtypes
                { $$ = makeExtensionContents($3, $4, OBJECT_OPERATOR, (Node *) $6); }
            | ALTER EXTENSION name add_drop OPERATOR CLASS any_name USING name
                { $$ = makeExtensionContents($3, $4, OBJECT_OPCLASS, (Node *) lcons(makeString($9), $7)); }
            | ALTER EXTENSION name add_drop OPERATOR FAMILY any_name USING name
                { $$ = makeExtensionContents($3, $4, OBJECT_OPFAMILY, (Node *) lcons(makeString($9), $7)); }
            | ALTER EXTENSION name add_drop PROCEDURE function_with_argtypes
                { $$ = makeExtensionContents($3, $4, OBJECT_PROCEDURE, (Node *) $6); }
            | ALTER EXTENSION name add_drop ROUTINE function_with_argtypes
                { $$ = makeExtensionContents($3, $4, OBJECT_ROUTINE, (Node *) $6); }
            | ALTER EXTENSION name add_drop TRANSFORM FOR Typename LANGUAGE name
                { $$ = makeExtensionContents($3, $4, OBJECT_TRANSFORM, (Node *) list_make2($7, makeString($9))); }
            | ALTER EXTENSION name add_drop TYPE_P Typename
                { $$ = makeExtensionContents($3, $4, OBJECT_TYPE, (Node *) $6); }
        ;

add_drop:
            ADD                                 { $$ = +1; }
            | DROP                              { $$ = -1; }
        ;

/*****************************************************************************
 * Foreign-data wrappers, servers, user mappings, IMPORT FOREIGN SCHEMA
 *****************************************************************************/

CreateFdwStmt:
            CREATE FOREIGN DATA_P WRAPPER name opt_fdw_options create_generic_options
                {
                    CreateFdwStmt *n = makeNode(CreateFdwStmt);

                    n->fdwname = $5;
                    n->func_options = $6;
                    n->options = $7;
                    $$ = (Node *) n;
                }
        ;

fdw_option:
            HANDLER handler_name                { $$ = makeDefElem((char *) "handler", (Node *) $2, @1); }
            | NO HANDLER                        { $$ = makeDefElem((char *) "handler", nullptr, @1); }
            | VALIDATOR handler_name            { $$ = makeDefElem((char *) "validator", (Node *) $2, @1); }
            | NO VALIDATOR                      { $$ = makeDefElem((char *) "validator", nullptr, @1); }
        ;

fdw_options:
            fdw_option                          { $$ = list_make1($1); }
            | fdw_options fdw_option            { $$ = lappend($1, $2); }
        ;

opt_fdw_options:
            fdw_options                         { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

handler_name:
            name                                { $$ = list_make1(makeString($1)); }
            | name attrs                        { $$ = lcons(makeString($1), $2); }
        ;

AlterFdwStmt:
            ALTER FOREIGN DATA_P WRAPPER name opt_fdw_options alter_generic_options
                {
                    AlterFdwStmt *n = makeNode(AlterFdwStmt);

                    n->fdwname = $5;
                    n->func_options = $6;
                    n->options = $7;
                    $$ = (Node *) n;
                }
            | ALTER FOREIGN DATA_P WRAPPER name fdw_options
                {
                    AlterFdwStmt *n = makeNode(AlterFdwStmt);

                    n->fdwname = $5;
                    n->func_options = $6;
                    n->options = NIL;
                    $$ = (Node *) n;
                }
        ;

CreateForeignServerStmt:
            CREATE SERVER name opt_type opt_foreign_server_version FOREIGN DATA_P WRAPPER name
            create_generic_options
                {
                    CreateForeignServerStmt *n = makeNode(CreateForeignServerStmt);

                    n->servername = $3;
                    n->servertype = $4;
                    n->version = $5;
                    n->fdwname = $9;
                    n->options = $10;
                    $$ = (Node *) n;
                }
            | CREATE SERVER IF NOT EXISTS name opt_type opt_foreign_server_version FOREIGN
            DATA_P WRAPPER name create_generic_options
                {
                    CreateForeignServerStmt *n = makeNode(CreateForeignServerStmt);

                    n->servername = $6;
                    n->servertype = $7;
                    n->version = $8;
                    n->fdwname = $12;
                    n->options = $13;
                    n->if_not_exists = true;
                    $$ = (Node *) n;
                }
        ;

opt_type:
            TYPE_P Sconst                       { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

foreign_server_version:
            VERSION_P Sconst                    { $$ = $2; }
            | VERSION_P NULL_P                  { $$ = nullptr; }
        ;

opt_foreign_server_version:
            foreign_server_version              { $$ = $1; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

AlterForeignServerStmt:
            ALTER SERVER name foreign_server_version alter_generic_options
                { $$ = makeAlterServer($3, $4, true, $5); }
            | ALTER SERVER name foreign_server_version
                { $$ = makeAlterServer($3, $4, true, NIL); }
            | ALTER SERVER name alter_generic_options
                { $$ = makeAlterServer($3, nullptr, false, $4); }
        ;

CreateUserMappingStmt:
            CREATE USER MAPPING FOR auth_ident SERVER name create_generic_options
                {
                    MkroleMappingStmt *n = makeNode(MkroleMappingStmt);

                    n->user = $5;
                    n->servername = $7;
                    n->options = $8;
                    $$ = (Node *) n;
                }
            | CREATE USER MAPPING IF NOT EXISTS FOR auth_ident SERVER name create_generic_options
                {
                    MkroleMappingStmt *n = makeNode(MkroleMappingStmt);

                    n->user = $8;
                    n->servername = $10;
                    n->options = $11;
                    n->if_not_exists = true;
                    $$ = (Node *) n;
                }
        ;

/* USER alone is the current user. */
auth_ident:
            RoleSpec                            { $$ = $1; }
            | USER                              { $$ = makeRoleSpecification(ROLESPEC_CURRENT_USER, @1); }
        ;

DropUserMappingStmt:
            DROP USER MAPPING FOR auth_ident SERVER name
                {
                    RmroleMappingStmt *n = makeNode(RmroleMappingStmt);

                    n->user = $5;
                    n->servername = $7;
                    $$ = (Node *) n;
                }
            | DROP USER MAPPING IF EXISTS FOR auth_ident SERVER name
                {
                    RmroleMappingStmt *n = makeNode(RmroleMappingStmt);

                    n->user = $7;
                    n->servername = $9;
                    n->missing_ok = true;
                    $$ = (Node *) n;
                }
        ;

AlterUserMappingStmt:
            ALTER USER MAPPING FOR auth_ident SERVER name alter_generic_options
                {
                    AlterUserMappingStmt *n = makeNode(AlterUserMappingStmt);

                    n->user = $5;
                    n->servername = $7;
                    n->options = $8;
                    $$ = (Node *) n;
                }
        ;

ImportForeignSchemaStmt:
            IMPORT FOREIGN SCHEMA name import_qualification FROM SERVER name INTO name
            create_generic_options
                {
                    ImportForeignSchemaStmt *n = makeNode(ImportForeignSchemaStmt);

                    n->server_name = $8;
                    n->remote_schema = $4;
                    n->local_schema = $10;
                    n->list_type = (ImportSchemaListKind) ((Integer *) linitial($5))->intval;
                    n->table_list = (List *) list_nth($5, 1);
                    n->options = $11;
                    $$ = (Node *) n;
                }
        ;

/* (list kind as an Integer, tables) */
import_qualification:
            LIMIT TO '(' relation_expr_list ')'
                { $$ = list_make2(makeInteger(FDW_IMPORT_SCHEMA_LIMIT_TO), $4); }
            | EXCEPT '(' relation_expr_list ')'
                { $$ = list_make2(makeInteger(FDW_IMPORT_SCHEMA_EXCEPT), $3); }
            | /* EMPTY */
                { $$ = list_make2(makeInteger(FDW_IMPORT_SCHEMA_ALL), NIL); }
        ;

/*****************************************************************************
 * Publications and subscriptions
 *****************************************************************************/

CreatePublicationStmt:
            CREATE PUBLICATION name opt_definition
                {
                    CreatePublicationStmt *n = makeNode(CreatePublicationStmt);

                    n->pubname = $3;
                    n->options = $4;
                    $$ = (Node *) n;
                }
            | CREATE PUBLICATION name FOR ALL TABLES opt_definition
                {
                    CreatePublicationStmt *n = makeNode(CreatePublicationStmt);

                    n->pubname = $3;
                    n->options = $7;
                    n->for_all_tables = true;
                    $$ = (Node *) n;
                }
            | CREATE PUBLICATION name FOR pub_obj_list opt_definition
                {
                    CreatePublicationStmt *n = makeNode(CreatePublicationStmt);

                    n->pubname = $3;
                    n->options = $6;
                    n->pubobjects = $5;
                    preprocess_pubobj_list(n->pubobjects, yyscanner);
                    $$ = (Node *) n;
                }
        ;

pub_obj_list:
            PublicationObjSpec                  { $$ = list_make1($1); }
            | pub_obj_list ',' PublicationObjSpec { $$ = lappend($1, $3); }
        ;

/*
 * An object of a publication. A bare name continues the kind of the entry before it and
 * is resolved once the whole list is read.
 */
PublicationObjSpec:
            TABLE relation_expr opt_column_list OptWhereClause
                { $$ = makePublicationObject(PUBLICATIONOBJ_TABLE, nullptr, $2, $3, $4, @1); }
            | TABLES IN_P SCHEMA ColId
                { $$ = makePublicationObject(PUBLICATIONOBJ_TABLES_IN_SCHEMA, $4, nullptr, NIL, nullptr, @1); }
            | TABLES IN_P SCHEMA CURRENT_SCHEMA
                { $$ = makePublicationObject(PUBLICATIONOBJ_TABLES_IN_CUR_SCHEMA, nullptr, nullptr, NIL, nullptr, @1); }
            | ColId opt_column_list OptWhereClause
                {
                    if ($2 != NIL || $3 != nullptr)
                        $$ = makePublicationObject(PUBLICATIONOBJ_CONTINUATION, nullptr,
                                                   makeRangeVar(nullptr, $1, @1), $2, $3, @1);
                    else
                        $$ = makePublicationObject(PUBLICATIONOBJ_CONTINUATION, $1, nullptr, NIL,
                                                   nullptr, @1);
                }
            | ColId indirection opt_column_list OptWhereClause
                {
                    $$ = makePublicationObject(PUBLICATIONOBJ_CONTINUATION, nullptr,
                                               makeRangeVarFromQualifiedName($1, $2, @1, yyscanner),
                                               $3, $4, @1);
                }
            | extended_relation_expr opt_column_list OptWhereClause
                { $$ = makePublicationObject(PUBLICATIONOBJ_CONTINUATION, nullptr, $1, $2, $3, @1); }
            | CURRENT_SCHEMA
                { $$ = makePublicationObject(PUBLICATIONOBJ_CONTINUATION, nullptr, nullptr, NIL, nullptr, @1); }
        ;

AlterPublicationStmt:
            ALTER PUBLICATION name SET reloptions
                { $$ = makeAlterPublication($3, $5, NIL, AP_SetObjects); }
            | ALTER PUBLICATION name ADD pub_obj_list
                {
                    preprocess_pubobj_list($5, yyscanner);
                    $$ = makeAlterPublication($3, NIL, $5, AP_AddObjects);
                }
            | ALTER PUBLICATION name SET pub_obj_list
                {
                    preprocess_pubobj_list($5, yyscanner);
                    $$ = makeAlterPublication($3, NIL, $5, AP_SetObjects);
                }
            | ALTER PUBLICATION name DROP pub_obj_list
                {
                    preprocess_pubobj_list($5, yyscanner);
                    $$ = makeAlterPublication($3, NIL, $5, AP_DropObjects);
                }
        ;

CreateSubscriptionStmt:
            CREATE SUBSCRIPTION name CONNECTION Sconst PUBLICATION name_list opt_definition
                {
                    CreateSubscriptionStmt *n = makeNode(CreateSubscriptionStmt);

                    n->subname = $3;
                    n->conninfo = $5;
                    n->publication = $7;
                    n->options = $8;
                    $$ = (Node *) n;
                }
        ;

AlterSubscriptionStmt:
            ALTER SUBSCRIPTION name SET reloptions
                { $$ = makeAlterSubscription(ALTER_SUBSCRIPTION_OPTIONS, $3, nullptr, NIL, $5); }
            | ALTER SUBSCRIPTION name CONNECTION Sconst
                { $$ = makeAlterSubscription(ALTER_SUBSCRIPTION_CONNECTION, $3, $5, NIL, NIL); }
            | ALTER SUBSCRIPTION name REFRESH PUBLICATION opt_definition
                { $$ = makeAlterSubscription(ALTER_SUBSCRIPTION_REFRESH, $3, nullptr, NIL, $6); }
            | ALTER SUBSCRIPTION name ADD PUBLICATION name_list opt_definition
                { $$ = makeAlterSubscription(ALTER_SUBSCRIPTION_ADD_PUBLICATION, $3, nullptr, $6, $7); }
            | ALTER SUBSCRIPTION name DROP PUBLICATION name_list opt_definition
                { $$ = makeAlterSubscription(ALTER_SUBSCRIPTION_DROP_PUBLICATION, $3, nullptr, $6, $7); }
            | ALTER SUBSCRIPTION name SET PUBLICATION name_list opt_definition
                { $$ = makeAlterSubscription(ALTER_SUBSCRIPTION_SET_PUBLICATION, $3, nullptr, $6, $7); }
            | ALTER SUBSCRIPTION name ENABLE
                {
                    $$ = makeAlterSubscription(ALTER_SUBSCRIPTION_ENABLED, $3, nullptr, NIL,
                                               list_make1(makeDefElem((char *) "enabled", (Node *) makeBoolean(true), @1)));
                }
            | ALTER SUBSCRIPTION name DISABLE
                {
                    $$ = makeAlterSubscription(ALTER_SUBSCRIPTION_ENABLED, $3, nullptr, NIL,
                                               list_make1(makeDefElem((char *) "enabled", (Node *) makeBoolean(false), @1)));
                }
            | ALTER SUBSCRIPTION name SKIP reloptions
                { $$ = makeAlterSubscription(ALTER_SUBSCRIPTION_SKIP, $3, nullptr, NIL, $5); }
        ;

DropSubscriptionStmt:
            DROP SUBSCRIPTION name opt_drop_behavior
                {
                    DropSubscriptionStmt *n = makeNode(DropSubscriptionStmt);

                    n->subname = $3;
                    n->behavior = $4;
                    $$ = (Node *) n;
                }
            | DROP SUBSCRIPTION IF EXISTS name opt_drop_behavior
                {
                    DropSubscriptionStmt *n = makeNode(DropSubscriptionStmt);

                    n->subname = $5;
                    n->missing_ok = true;
                    n->behavior = $6;
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * Databases and tablespaces
 *****************************************************************************/

CreatedbStmt:
            CREATE DATABASE name opt_with createdb_opt_list
                {
                    NewbaseStmt *n = makeNode(NewbaseStmt);

                    n->dbname = $3;
                    n->options = $5;
                    $$ = (Node *) n;
                }
        ;

createdb_opt_list:
            createdb_opt_items                  { $$ = $1; }
            | /* EMPTY */                       { $$ = NIL; }
        ;

createdb_opt_items:
            createdb_opt_item                   { $$ = list_make1($1); }
            | createdb_opt_items createdb_opt_item { $$ = lappend($1, $2); }
        ;

/* DEFAULT gives no value: the option's default. */
createdb_opt_item:
            createdb_opt_name opt_equal NumericOnly
                { $$ = makeDefElem($1, $3, @1); }
            | createdb_opt_name opt_equal opt_boolean_or_string
                { $$ = makeDefElem($1, (Node *) makeString($3), @1); }
            | createdb_opt_name opt_equal DEFAULT
                { $$ = makeDefElem($1, nullptr, @1); }
        ;

createdb_opt_name:
            IDENTIFIER                          { $$ = $1; }
            | CONNECTION LIMIT                  { $$ = pstrdup("connection_limit"); }
            | ENCODING                          { $$ = pstrdup($1); }
            | LOCATION                          { $$ = pstrdup($1); }
            | OWNER                             { $$ = pstrdup($1); }
            | TABLESPACE                        { $$ = pstrdup($1); }
            | TEMPLATE                          { $$ = pstrdup($1); }
        ;

opt_equal:
            '='
            | /* EMPTY */
        ;

AlterDatabaseStmt:
            ALTER DATABASE name WITH createdb_opt_list
                { $$ = makeAlterDatabase($3, $5); }
            | ALTER DATABASE name createdb_opt_list
                { $$ = makeAlterDatabase($3, $4); }
            | ALTER DATABASE name SET TABLESPACE name
                {
                    $$ = makeAlterDatabase($3, list_make1(makeDefElem((char *) "tablespace",
                                                                      (Node *) makeString($6), @6)));
                }
            | ALTER DATABASE name REFRESH COLLATION VERSION_P
                {
                    AlterDatabaseRefreshCollStmt *n = makeNode(AlterDatabaseRefreshCollStmt);

                    n->dbname = $3;
                    $$ = (Node *) n;
                }
        ;

AlterDatabaseSetStmt:
            ALTER DATABASE name SetResetClause
                {
                    AlterDatabaseSetStmt *n = makeNode(AlterDatabaseSetStmt);

                    n->dbname = $3;
                    n->setstmt = $4;
                    $$ = (Node *) n;
                }
        ;

/* The SET and RESET forms of a setting stored for a database, role or routine. */
SetResetClause:
            SET set_rest                        { $$ = $2; }
            | VariableResetStmt                 { $$ = (VariableSetStmt *) $1; }
        ;

DropdbStmt:
            DROP DATABASE name
                { $$ = makeDropDatabase($3, false, NIL); }
            | DROP DATABASE IF EXISTS name
                { $$ = makeDropDatabase($5, true, NIL); }
            | DROP DATABASE name opt_with '(' drop_option_list ')'
                { $$ = makeDropDatabase($3, false, $6); }
            | DROP DATABASE IF EXISTS name opt_with '(' drop_option_list ')'
                { $$ = makeDropDatabase($5, true, $8); }
        ;

drop_option_list:
            drop_option                         { $$ = list_make1($1); }
            | drop_option_list ',' drop_option  { $$ = lappend($1, $3); }
        ;

drop_option:
            FORCE                               { $$ = makeDefElem((char *) "force", nullptr, @1); }
        ;

CreateTableSpaceStmt:
            CREATE TABLESPACE name OptTableSpaceOwner LOCATION Sconst opt_reloptions
                {
                    CreateTablespaceStmt *n = makeNode(CreateTablespaceStmt);

                    n->tablespacename = $3;
                    n->owner = $4;
                    n->location = $6;
                    n->options = $7;
                    $$ = (Node *) n;
                }
        ;

OptTableSpaceOwner:
            OWNER RoleSpec                      { $$ = $2; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

DropTableSpaceStmt:
            DROP TABLESPACE name
                {
                    DropTablespaceStmt *n = makeNode(DropTablespaceStmt);

                    n->tablespacename = $3;
                    $$ = (Node *) n;
                }
            | DROP TABLESPACE IF EXISTS name
                {
                    DropTablespaceStmt *n = makeNode(DropTablespaceStmt);

                    n->tablespacename = $5;
                    n->missing_ok = true;
                    $$ = (Node *) n;
                }
        ;

AlterTableSpaceOptionsStmt:
            ALTER TABLESPACE name SET reloptions
                {
                    AlterTablespaceOptionsStmt *n = makeNode(AlterTablespaceOptionsStmt);

                    n->tablespacename = $3;
                    n->options = $5;
                    n->isReset = false;
                    $$ = (Node *) n;
                }
            | ALTER TABLESPACE name RESET reloptions
                {
                    AlterTablespaceOptionsStmt *n = makeNode(AlterTablespaceOptionsStmt);

                    n->tablespacename = $3;
                    n->options = $5;
                    n->isReset = true;
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * GRANT and REVOKE: privileges on objects, and membership in roles
 *****************************************************************************/

GrantStmt:
            GRANT privileges ON privilege_target TO grantee_list opt_grant_grant_option
            opt_granted_by
                { $$ = makeGrant(true, $2, $4, $6, $7, $8, DROP_RESTRICT); }
        ;

RevokeStmt:
            REVOKE privileges ON privilege_target FROM grantee_list opt_granted_by
            opt_drop_behavior
                { $$ = makeGrant(false, $2, $4, $6, false, $7, $8); }
            | REVOKE GRANT OPTION FOR privileges ON privilege_target FROM grantee_list
            opt_granted_by opt_drop_behavior
                { $$ = makeGrant(false, $5, $7, $9, true, $10, $11); }
        ;

/* ALL [PRIVILEGES] is the empty list; ALL with columns is one entry without a name. */
privileges:
            privilege_list                      { $$ = $1; }
            | ALL                               { $$ = NIL; }
            | ALL PRIVILEGES                    { $$ = NIL; }
            | ALL '(' columnList ')'            { $$ = list_make1(makeAccessPriv(nullptr, $3)); }
            | ALL PRIVILEGES '(' columnList ')' { $$ = list_make1(makeAccessPriv(nullptr, $4)); }
        ;

privilege_list:
            privilege                           { $$ = list_make1($1); }
            | privilege_list ',' privilege      { $$ = lappend($1, $3); }
        ;

privilege:
            SELECT opt_column_list              { $$ = makeAccessPriv(pstrdup($1), $2); }
            | REFERENCES opt_column_list        { $$ = makeAccessPriv(pstrdup($1), $2); }
            | CREATE opt_column_list            { $$ = makeAccessPriv(pstrdup($1), $2); }
            | ALTER SYSTEM_P                    { $$ = makeAccessPriv(pstrdup("alter system"), NIL); }
            | ColId opt_column_list             { $$ = makeAccessPriv($1, $2); }
        ;

privilege_target:
            qualified_name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_TABLE, $1); }
            | TABLE qualified_name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_TABLE, $2); }
            | SEQUENCE qualified_name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_SEQUENCE, $2); }
            | FOREIGN DATA_P WRAPPER name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_FDW, $4); }
            | FOREIGN SERVER name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_FOREIGN_SERVER, $3); }
            | FUNCTION function_with_argtypes_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_FUNCTION, $2); }
            | PROCEDURE function_with_argtypes_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_PROCEDURE, $2); }
            | ROUTINE function_with_argtypes_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_ROUTINE, $2); }
            | DATABASE name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_DATABASE, $2); }
            | DOMAIN_P any_name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_DOMAIN, $2); }
            | LANGUAGE name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_LANGUAGE, $2); }
            | LARGE_P OBJECT_P NumericOnly_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_LARGEOBJECT, $3); }
            | PARAMETER parameter_name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_PARAMETER_ACL, $2); }
            | SCHEMA name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_SCHEMA, $2); }
            | TABLESPACE name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_TABLESPACE, $2); }
            | TYPE_P any_name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_OBJECT, OBJECT_TYPE, $2); }
            | ALL TABLES IN_P SCHEMA name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_ALL_IN_SCHEMA, OBJECT_TABLE, $5); }
            | ALL SEQUENCES IN_P SCHEMA name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_ALL_IN_SCHEMA, OBJECT_SEQUENCE, $5); }
            | ALL FUNCTIONS IN_P SCHEMA name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_ALL_IN_SCHEMA, OBJECT_FUNCTION, $5); }
            | ALL PROCEDURES IN_P SCHEMA name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_ALL_IN_SCHEMA, OBJECT_PROCEDURE, $5); }
            | ALL ROUTINES IN_P SCHEMA name_list
                { $$ = makePrivilegeTarget(ACL_TARGET_ALL_IN_SCHEMA, OBJECT_ROUTINE, $5); }
        ;

/* A setting's name, its dotted parts joined. */
parameter_name_list:
            parameter_name                      { $$ = list_make1(makeString($1)); }
            | parameter_name_list ',' parameter_name { $$ = lappend($1, makeString($3)); }
        ;

parameter_name:
            ColId                               { $$ = $1; }
            | parameter_name '.' ColId          { $$ = psprintf("%s.%s", $1, $3); }
        ;

NumericOnly_list:
            NumericOnly                         { $$ = list_make1($1); }
            | NumericOnly_list ',' NumericOnly  { $$ = lappend($1, $3); }
        ;

grantee_list:
            grantee                             { $$ = list_make1($1); }
            | grantee_list ',' grantee          { $$ = lappend($1, $3); }
        ;

/* GROUP is a noise word before a role. */
grantee:
            RoleSpec                            { $$ = $1; }
            | GROUP_P RoleSpec                  { $$ = $2; }
        ;

opt_grant_grant_option:
            WITH GRANT OPTION                   { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

opt_granted_by:
            GRANTED BY RoleSpec                 { $$ = $3; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

GrantRoleStmt:
            GRANT privilege_list TO role_list opt_granted_by
                { $$ = makeGrantRole(true, $2, $4, NIL, $5, DROP_RESTRICT); }
            | GRANT privilege_list TO role_list WITH grant_role_opt_list opt_granted_by
                { $$ = makeGrantRole(true, $2, $4, $6, $7, DROP_RESTRICT); }
        ;

RevokeRoleStmt:
            REVOKE privilege_list FROM role_list opt_granted_by opt_drop_behavior
                { $$ = makeGrantRole(false, $2, $4, NIL, $5, $6); }
            | REVOKE ColId OPTION FOR privilege_list FROM role_list opt_granted_by
            opt_drop_behavior
                {
                    List *options = list_make1(makeDefElem($2, (Node *) makeBoolean(false), @2));

                    $$ = makeGrantRole(false, $5, $7, options, $8, $9);
                }
        ;

grant_role_opt_list:
            grant_role_opt                      { $$ = list_make1($1); }
            | grant_role_opt_list ',' grant_role_opt { $$ = lappend($1, $3); }
        ;

grant_role_opt:
            ColLabel grant_role_opt_value       { $$ = makeDefElem($1, $2, @1); }
        ;

grant_role_opt_value:
            OPTION                              { $$ = (Node *) makeBoolean(true); }
            | TRUE_P                            { $$ = (Node *) makeBoolean(true); }
            | FALSE_P                           { $$ = (Node *) makeBoolean(false); }
        ;

/*****************************************************************************
 * ALTER DEFAULT PRIVILEGES
 *****************************************************************************/

AlterDefaultPrivilegesStmt:
            ALTER DEFAULT PRIVILEGES DefACLOptionList DefACLAction
                {
                    AlterDefaultPrivilegesStmt *n = makeNode(AlterDefaultPrivilegesStmt);

                    n->options = $4;
                    n->action = (GrantStmt *) $5;
                    $$ = (Node *) n;
                }
        ;

DefACLOptionList:
            DefACLOptionList DefACLOption       { $$ = lappend($1, $2); }
            | /* EMPTY */                       { $$ = NIL; }
        ;

DefACLOption:
            IN_P SCHEMA name_list               { $$ = makeDefElem((char *) "schemas", (Node *) $3, @1); }
            | FOR ROLE role_list                { $$ = makeDefElem((char *) "roles", (Node *) $3, @1); }
            | FOR USER role_list                { $$ = makeDefElem((char *) "roles", (Node *) $3, @1); }
        ;

DefACLAction:
            GRANT privileges ON defacl_privilege_target TO grantee_list opt_grant_grant_option
                {
                    $$ = makeGrant(true, $2, makePrivilegeTarget(ACL_TARGET_DEFAULTS, (ObjectKind) $4, NIL),
                                   $6, $7, nullptr, DROP_RESTRICT);
                }
            | REVOKE privileges ON defacl_privilege_target FROM grantee_list opt_drop_behavior
                {
                    $$ = makeGrant(false, $2, makePrivilegeTarget(ACL_TARGET_DEFAULTS, (ObjectKind) $4, NIL),
                                   $6, false, nullptr, $7);
                }
            | REVOKE GRANT OPTION FOR privileges ON defacl_privilege_target FROM grantee_list
            opt_drop_behavior
                {
                    $$ = makeGrant(false, $5, makePrivilegeTarget(ACL_TARGET_DEFAULTS, (ObjectKind) $7, NIL),
                                   $9, true, nullptr, $10);
                }
        ;

defacl_privilege_target:
            TABLES                              { $$ = OBJECT_TABLE; }
            | FUNCTIONS                         { $$ = OBJECT_FUNCTION; }
            | ROUTINES                          { $$ = OBJECT_FUNCTION; }
            | SEQUENCES                         { $$ = OBJECT_SEQUENCE; }
            | TYPES                             { $$ = OBJECT_TYPE; }
            | SCHEMAS                           { $$ = OBJECT_SCHEMA; }
            | LARGE_P OBJECTS                   { $$ = OBJECT_LARGEOBJECT; }
        ;

/*****************************************************************************
 * Roles
 *****************************************************************************/

CreateRoleStmt:
            CREATE ROLE RoleId opt_with OptRoleList
                { $$ = makeCreateRole(ROLESTMT_ROLE, $3, $5); }
            | CREATE USER RoleId opt_with OptRoleList
                { $$ = makeCreateRole(ROLESTMT_USER, $3, $5); }
            | CREATE GROUP_P RoleId opt_with OptRoleList
                { $$ = makeCreateRole(ROLESTMT_GROUP, $3, $5); }
        ;

/* The name of a role to be created or to be given: a plain name. */
RoleId:
            RoleSpec                            { $$ = checkNewRoleName($1, yyscanner); }
        ;

OptRoleList:
            OptRoleList CreateOptRoleElem       { $$ = lappend($1, $2); }
            | /* EMPTY */                       { $$ = NIL; }
        ;

AlterOptRoleList:
            AlterOptRoleList AlterOptRoleElem   { $$ = lappend($1, $2); }
            | /* EMPTY */                       { $$ = NIL; }
        ;

/* The options CREATE and ALTER share. */
RoleOptionElem:
            PASSWORD Sconst
                { $$ = makeDefElem((char *) "password", (Node *) makeString($2), @1); }
            | PASSWORD NULL_P
                { $$ = makeDefElem((char *) "password", nullptr, @1); }
            | ENCRYPTED PASSWORD Sconst
                { $$ = makeDefElem((char *) "password", (Node *) makeString($3), @1); }
            | UNENCRYPTED PASSWORD Sconst
                {
                    ereport(ERROR, errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                            errmsg("UNENCRYPTED PASSWORD is no longer supported"),
                            errhint("Remove UNENCRYPTED to store the password in encrypted form instead."),
                            parser_errposition(@1));
                    $$ = nullptr;
                }
            | INHERIT
                { $$ = makeDefElem((char *) "inherit", (Node *) makeBoolean(true), @1); }
            | CONNECTION LIMIT SignedIconst
                { $$ = makeDefElem((char *) "connectionlimit", (Node *) makeInteger($3), @1); }
            | VALID UNTIL Sconst
                { $$ = makeDefElem((char *) "validUntil", (Node *) makeString($3), @1); }
            | IDENTIFIER
                { $$ = makeRoleOption($1, @1, yyscanner); }
        ;

AlterOptRoleElem:
            RoleOptionElem                      { $$ = $1; }
            | USER role_list
                { $$ = makeDefElem((char *) "rolemembers", (Node *) $2, @1); }
        ;

CreateOptRoleElem:
            RoleOptionElem                      { $$ = $1; }
            | SYSID Iconst
                { $$ = makeDefElem((char *) "sysid", (Node *) makeInteger($2), @1); }
            | ADMIN role_list
                { $$ = makeDefElem((char *) "adminmembers", (Node *) $2, @1); }
            | ROLE role_list
                { $$ = makeDefElem((char *) "rolemembers", (Node *) $2, @1); }
            | IN_P ROLE role_list
                { $$ = makeDefElem((char *) "addroleto", (Node *) $3, @1); }
            | IN_P GROUP_P role_list
                { $$ = makeDefElem((char *) "addroleto", (Node *) $3, @1); }
        ;

AlterRoleStmt:
            ALTER ROLE RoleSpec opt_with AlterOptRoleList
                { $$ = makeAlterRole($3, $5, +1); }
            | ALTER USER RoleSpec opt_with AlterOptRoleList
                { $$ = makeAlterRole($3, $5, +1); }
            | ALTER GROUP_P RoleSpec add_drop USER role_list
                {
                    $$ = makeAlterRole($3, list_make1(makeDefElem((char *) "rolemembers", (Node *) $6, @5)),
                                       $4);
                }
        ;

AlterRoleSetStmt:
            ALTER ROLE RoleSpec opt_in_database SetResetClause
                { $$ = makeAlterRoleSet($3, $4, $5); }
            | ALTER ROLE ALL opt_in_database SetResetClause
                { $$ = makeAlterRoleSet(nullptr, $4, $5); }
            | ALTER USER RoleSpec opt_in_database SetResetClause
                { $$ = makeAlterRoleSet($3, $4, $5); }
            | ALTER USER ALL opt_in_database SetResetClause
                { $$ = makeAlterRoleSet(nullptr, $4, $5); }
        ;

opt_in_database:
            IN_P DATABASE name                  { $$ = $3; }
            | /* EMPTY */                       { $$ = nullptr; }
        ;

DropRoleStmt:
            DROP ROLE role_list                 { $$ = makeDropRole($3, false); }
            | DROP ROLE IF EXISTS role_list     { $$ = makeDropRole($5, true); }
            | DROP USER role_list               { $$ = makeDropRole($3, false); }
            | DROP USER IF EXISTS role_list     { $$ = makeDropRole($5, true); }
            | DROP GROUP_P role_list            { $$ = makeDropRole($3, false); }
            | DROP GROUP_P IF EXISTS role_list  { $$ = makeDropRole($5, true); }
        ;

/*****************************************************************************
 * DROP, DROP OWNED, REASSIGN OWNED
 *****************************************************************************/

DropStmt:
            DROP object_type_any_name IF EXISTS any_name_list opt_drop_behavior
                { $$ = makeDrop($2, $5, $6, true, false); }
            | DROP object_type_any_name any_name_list opt_drop_behavior
                { $$ = makeDrop($2, $3, $4, false, false); }
            | DROP drop_type_name IF EXISTS name_list opt_drop_behavior
                { $$ = makeDrop($2, $5, $6, true, false); }
            | DROP drop_type_name name_list opt_drop_behavior
                { $$ = makeDrop($2, $3, $4, false, false); }
            | DROP object_type_name_on_any_name name ON any_name opt_drop_behavior
                { $$ = makeDrop($2, list_make1(lappend($5, makeString($3))), $6, false, false); }
            | DROP object_type_name_on_any_name IF EXISTS name ON any_name opt_drop_behavior
                { $$ = makeDrop($2, list_make1(lappend($7, makeString($5))), $8, true, false); }
            | DROP TYPE_P type_name_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_TYPE, $3, $4, false, false); }
            | DROP TYPE_P IF EXISTS type_name_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_TYPE, $5, $6, true, false); }
            | DROP DOMAIN_P type_name_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_DOMAIN, $3, $4, false, false); }
            | DROP DOMAIN_P IF EXISTS type_name_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_DOMAIN, $5, $6, true, false); }
            | DROP INDEX CONCURRENTLY any_name_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_INDEX, $4, $5, false, true); }
            | DROP INDEX CONCURRENTLY IF EXISTS any_name_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_INDEX, $6, $7, true, true); }
            | DROP FUNCTION function_with_argtypes_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_FUNCTION, $3, $4, false, false); }
            | DROP FUNCTION IF EXISTS function_with_argtypes_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_FUNCTION, $5, $6, true, false); }
            | DROP PROCEDURE function_with_argtypes_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_PROCEDURE, $3, $4, false, false); }
            | DROP PROCEDURE IF EXISTS function_with_argtypes_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_PROCEDURE, $5, $6, true, false); }
            | DROP ROUTINE function_with_argtypes_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_ROUTINE, $3, $4, false, false); }
            | DROP ROUTINE IF EXISTS function_with_argtypes_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_ROUTINE, $5, $6, true, false); }
            | DROP AGGREGATE aggregate_with_argtypes_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_AGGREGATE, $3, $4, false, false); }
            | DROP AGGREGATE IF EXISTS aggregate_with_argtypes_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_AGGREGATE, $5, $6, true, false); }
            | DROP OPERATOR operator_with_argtypes_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_OPERATOR, $3, $4, false, false); }
            | DROP OPERATOR IF EXISTS operator_with_argtypes_list opt_drop_behavior
                { $$ = makeDrop(OBJECT_OPERATOR, $5, $6, true, false); }
            | DROP CAST opt_if_exists '(' Typename AS Typename ')' opt_drop_behavior
                { $$ = makeDrop(OBJECT_CAST, list_make1(list_make2($5, $7)), $9, $3, false); }
            | DROP TRANSFORM opt_if_exists FOR Typename LANGUAGE name opt_drop_behavior
                { $$ = makeDrop(OBJECT_TRANSFORM, list_make1(list_make2($5, makeString($7))), $8, $3, false); }
            | DROP OPERATOR CLASS any_name USING name opt_drop_behavior
                { $$ = makeDrop(OBJECT_OPCLASS, list_make1(lcons(makeString($6), $4)), $7, false, false); }
            | DROP OPERATOR CLASS IF EXISTS any_name USING name opt_drop_behavior
                { $$ = makeDrop(OBJECT_OPCLASS, list_make1(lcons(makeString($8), $6)), $9, true, false); }
            | DROP OPERATOR FAMILY any_name USING name opt_drop_behavior
                { $$ = makeDrop(OBJECT_OPFAMILY, list_make1(lcons(makeString($6), $4)), $7, false, false); }
            | DROP OPERATOR FAMILY IF EXISTS any_name USING name opt_drop_behavior
                { $$ = makeDrop(OBJECT_OPFAMILY, list_make1(lcons(makeString($8), $6)), $9, true, false); }
        ;

opt_if_exists:
            IF EXISTS                           { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

type_name_list:
            Typename                            { $$ = list_make1($1); }
            | type_name_list ',' Typename       { $$ = lappend($1, $3); }
        ;

function_with_argtypes_list:
            function_with_argtypes              { $$ = list_make1($1); }
            | function_with_argtypes_list ',' function_with_argtypes { $$ = lappend($1, $3); }
        ;

aggregate_with_argtypes_list:
            aggregate_with_argtypes             { $$ = list_make1($1); }
            | aggregate_with_argtypes_list ',' aggregate_with_argtypes { $$ = lappend($1, $3); }
        ;

operator_with_argtypes_list:
            operator_with_argtypes              { $$ = list_make1($1); }
            | operator_with_argtypes_list ',' operator_with_argtypes { $$ = lappend($1, $3); }
        ;

DropOwnedStmt:
            DROP OWNED BY role_list opt_drop_behavior
                {
                    DropOwnedStmt *n = makeNode(DropOwnedStmt);

                    n->roles = $4;
                    n->behavior = $5;
                    $$ = (Node *) n;
                }
        ;

ReassignOwnedStmt:
            REASSIGN OWNED BY role_list TO RoleSpec
                {
                    ReassignOwnedStmt *n = makeNode(ReassignOwnedStmt);

                    n->roles = $4;
                    n->newrole = $6;
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * ALTER ... RENAME
 *
 * Databases, roles, schemas and tablespaces carry the old name as subname; objects inside
 * a table (columns, constraints, rules, triggers, policies) carry the table as relation
 * and their own name as subname; the other kinds carry their name as the object.
 *****************************************************************************/

RenameStmt:
            ALTER AGGREGATE aggregate_with_argtypes RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_AGGREGATE, nullptr, (Node *) $3, nullptr, $6, false); }
            | ALTER COLLATION any_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_COLLATION, nullptr, (Node *) $3, nullptr, $6, false); }
            | ALTER CONVERSION_P any_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_CONVERSION, nullptr, (Node *) $3, nullptr, $6, false); }
            | ALTER DATABASE name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_DATABASE, nullptr, nullptr, $3, $6, false); }
            | ALTER DOMAIN_P any_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_DOMAIN, nullptr, (Node *) $3, nullptr, $6, false); }
            | ALTER DOMAIN_P any_name RENAME CONSTRAINT name TO name
                { $$ = (Node *) makeRename(OBJECT_DOMCONSTRAINT, nullptr, (Node *) $3, $6, $8, false); }
            | ALTER FOREIGN DATA_P WRAPPER name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_FDW, nullptr, (Node *) makeString($5), nullptr, $8, false); }
            | ALTER FUNCTION function_with_argtypes RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_FUNCTION, nullptr, (Node *) $3, nullptr, $6, false); }
            | ALTER GROUP_P RoleId RENAME TO RoleId
                { $$ = (Node *) makeRename(OBJECT_ROLE, nullptr, nullptr, $3, $6, false); }
            | ALTER opt_procedural LANGUAGE name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_LANGUAGE, nullptr, (Node *) makeString($4), nullptr, $7, false); }
            | ALTER OPERATOR CLASS any_name USING name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_OPCLASS, nullptr, (Node *) lcons(makeString($6), $4), nullptr, $9, false); }
            | ALTER OPERATOR FAMILY any_name USING name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_OPFAMILY, nullptr, (Node *) lcons(makeString($6), $4), nullptr, $9, false); }
            | ALTER POLICY name ON qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_POLICY, $5, nullptr, $3, $8, false); }
            | ALTER POLICY IF EXISTS name ON qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_POLICY, $7, nullptr, $5, $10, true); }
            | ALTER PROCEDURE function_with_argtypes RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_PROCEDURE, nullptr, (Node *) $3, nullptr, $6, false); }
            | ALTER PUBLICATION name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_PUBLICATION, nullptr, (Node *) makeString($3), nullptr, $6, false); }
            | ALTER ROUTINE function_with_argtypes RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_ROUTINE, nullptr, (Node *) $3, nullptr, $6, false); }
            | ALTER SCHEMA name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_SCHEMA, nullptr, nullptr, $3, $6, false); }
            | ALTER SERVER name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_FOREIGN_SERVER, nullptr, (Node *) makeString($3), nullptr, $6, false); }
            | ALTER SUBSCRIPTION name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_SUBSCRIPTION, nullptr, (Node *) makeString($3), nullptr, $6, false); }
            | ALTER TABLE relation_expr RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_TABLE, $3, nullptr, nullptr, $6, false); }
            | ALTER TABLE IF EXISTS relation_expr RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_TABLE, $5, nullptr, nullptr, $8, true); }
            | ALTER SEQUENCE qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_SEQUENCE, $3, nullptr, nullptr, $6, false); }
            | ALTER SEQUENCE IF EXISTS qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_SEQUENCE, $5, nullptr, nullptr, $8, true); }
            | ALTER VIEW qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_VIEW, $3, nullptr, nullptr, $6, false); }
            | ALTER VIEW IF EXISTS qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_VIEW, $5, nullptr, nullptr, $8, true); }
            | ALTER MATERIALIZED VIEW qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_MATVIEW, $4, nullptr, nullptr, $7, false); }
            | ALTER MATERIALIZED VIEW IF EXISTS qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_MATVIEW, $6, nullptr, nullptr, $9, true); }
            | ALTER INDEX qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_INDEX, $3, nullptr, nullptr, $6, false); }
            | ALTER INDEX IF EXISTS qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_INDEX, $5, nullptr, nullptr, $8, true); }
            | ALTER FOREIGN TABLE relation_expr RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_FOREIGN_TABLE, $4, nullptr, nullptr, $7, false); }
            | ALTER FOREIGN TABLE IF EXISTS relation_expr RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_FOREIGN_TABLE, $6, nullptr, nullptr, $9, true); }
            | ALTER TABLE relation_expr RENAME opt_column name TO name
                { $$ = makeRenameInRelation(OBJECT_COLUMN, OBJECT_TABLE, $3, $6, $8, false); }
            | ALTER TABLE IF EXISTS relation_expr RENAME opt_column name TO name
                { $$ = makeRenameInRelation(OBJECT_COLUMN, OBJECT_TABLE, $5, $8, $10, true); }
            | ALTER VIEW qualified_name RENAME opt_column name TO name
                { $$ = makeRenameInRelation(OBJECT_COLUMN, OBJECT_VIEW, $3, $6, $8, false); }
            | ALTER VIEW IF EXISTS qualified_name RENAME opt_column name TO name
                { $$ = makeRenameInRelation(OBJECT_COLUMN, OBJECT_VIEW, $5, $8, $10, true); }
            | ALTER MATERIALIZED VIEW qualified_name RENAME opt_column name TO name
                { $$ = makeRenameInRelation(OBJECT_COLUMN, OBJECT_MATVIEW, $4, $7, $9, false); }
            | ALTER MATERIALIZED VIEW IF EXISTS qualified_name RENAME opt_column name TO name
                { $$ = makeRenameInRelation(OBJECT_COLUMN, OBJECT_MATVIEW, $6, $9, $11, true); }
            | ALTER FOREIGN TABLE relation_expr RENAME opt_column name TO name
                { $$ = makeRenameInRelation(OBJECT_COLUMN, OBJECT_FOREIGN_TABLE, $4, $7, $9, false); }
            | ALTER FOREIGN TABLE IF EXISTS relation_expr RENAME opt_column name TO name
                { $$ = makeRenameInRelation(OBJECT_COLUMN, OBJECT_FOREIGN_TABLE, $6, $9, $11, true); }
            | ALTER TABLE relation_expr RENAME CONSTRAINT name TO name
                { $$ = makeRenameInRelation(OBJECT_TABCONSTRAINT, OBJECT_TABLE, $3, $6, $8, false); }
            | ALTER TABLE IF EXISTS relation_expr RENAME CONSTRAINT name TO name
                { $$ = makeRenameInRelation(OBJECT_TABCONSTRAINT, OBJECT_TABLE, $5, $8, $10, true); }
            | ALTER RULE name ON qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_RULE, $5, nullptr, $3, $8, false); }
            | ALTER TRIGGER name ON qualified_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_TRIGGER, $5, nullptr, $3, $8, false); }
            | ALTER EVENT TRIGGER name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_EVENT_TRIGGER, nullptr, (Node *) makeString($4), nullptr, $7, false); }
            | ALTER ROLE RoleId RENAME TO RoleId
                { $$ = (Node *) makeRename(OBJECT_ROLE, nullptr, nullptr, $3, $6, false); }
            | ALTER USER RoleId RENAME TO RoleId
                { $$ = (Node *) makeRename(OBJECT_ROLE, nullptr, nullptr, $3, $6, false); }
            | ALTER TABLESPACE name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_TABLESPACE, nullptr, nullptr, $3, $6, false); }
            | ALTER STATISTICS any_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_STATISTIC_EXT, nullptr, (Node *) $3, nullptr, $6, false); }
            | ALTER TEXT_P SEARCH PARSER any_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_TSPARSER, nullptr, (Node *) $5, nullptr, $8, false); }
            | ALTER TEXT_P SEARCH DICTIONARY any_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_TSDICTIONARY, nullptr, (Node *) $5, nullptr, $8, false); }
            | ALTER TEXT_P SEARCH TEMPLATE any_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_TSTEMPLATE, nullptr, (Node *) $5, nullptr, $8, false); }
            | ALTER TEXT_P SEARCH CONFIGURATION any_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_TSCONFIGURATION, nullptr, (Node *) $5, nullptr, $8, false); }
            | ALTER TYPE_P any_name RENAME TO name
                { $$ = (Node *) makeRename(OBJECT_TYPE, nullptr, (Node *) $3, nullptr, $6, false); }
            | ALTER TYPE_P any_name RENAME ATTRIBUTE name TO name opt_drop_behavior
                {
                    RenameStmt *n = makeRename(OBJECT_ATTRIBUTE, makeRangeVarFromAnyName($3, @3, yyscanner),
                                               nullptr, $6, $8, false);

                    n->relationType = OBJECT_TYPE;
                    n->behavior = $9;
                    $$ = (Node *) n;
                }
        ;

/*****************************************************************************
 * ALTER ... [NO] DEPENDS ON EXTENSION, ALTER ... SET SCHEMA, ALTER ... OWNER TO
 *****************************************************************************/

AlterObjectDependsStmt:
            ALTER FUNCTION function_with_argtypes opt_no DEPENDS ON EXTENSION name
                { $$ = makeAlterDepends(OBJECT_FUNCTION, nullptr, (Node *) $3, $8, $4); }
            | ALTER PROCEDURE function_with_argtypes opt_no DEPENDS ON EXTENSION name
                { $$ = makeAlterDepends(OBJECT_PROCEDURE, nullptr, (Node *) $3, $8, $4); }
            | ALTER ROUTINE function_with_argtypes opt_no DEPENDS ON EXTENSION name
                { $$ = makeAlterDepends(OBJECT_ROUTINE, nullptr, (Node *) $3, $8, $4); }
            | ALTER TRIGGER name ON qualified_name opt_no DEPENDS ON EXTENSION name
                { $$ = makeAlterDepends(OBJECT_TRIGGER, $5, (Node *) list_make1(makeString($3)), $10, $6); }
            | ALTER MATERIALIZED VIEW qualified_name opt_no DEPENDS ON EXTENSION name
                { $$ = makeAlterDepends(OBJECT_MATVIEW, $4, nullptr, $9, $5); }
            | ALTER INDEX qualified_name opt_no DEPENDS ON EXTENSION name
                { $$ = makeAlterDepends(OBJECT_INDEX, $3, nullptr, $8, $4); }
        ;

opt_no:
            NO                                  { $$ = true; }
            | /* EMPTY */                       { $$ = false; }
        ;

AlterObjectSchemaStmt:
            ALTER AGGREGATE aggregate_with_argtypes SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_AGGREGATE, nullptr, (Node *) $3, $6, false); }
            | ALTER COLLATION any_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_COLLATION, nullptr, (Node *) $3, $6, false); }
            | ALTER CONVERSION_P any_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_CONVERSION, nullptr, (Node *) $3, $6, false); }
            | ALTER DOMAIN_P any_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_DOMAIN, nullptr, (Node *) $3, $6, false); }
            | ALTER EXTENSION name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_EXTENSION, nullptr, (Node *) makeString($3), $6, false); }
            | ALTER FUNCTION function_with_argtypes SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_FUNCTION, nullptr, (Node *) $3, $6, false); }
            | ALTER OPERATOR operator_with_argtypes SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_OPERATOR, nullptr, (Node *) $3, $6, false); }
            | ALTER OPERATOR CLASS any_name USING name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_OPCLASS, nullptr, (Node *) lcons(makeString($6), $4), $9, false); }
            | ALTER OPERATOR FAMILY any_name USING name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_OPFAMILY, nullptr, (Node *) lcons(makeString($6), $4), $9, false); }
            | ALTER PROCEDURE function_with_argtypes SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_PROCEDURE, nullptr, (Node *) $3, $6, false); }
            | ALTER ROUTINE function_with_argtypes SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_ROUTINE, nullptr, (Node *) $3, $6, false); }
            | ALTER TABLE relation_expr SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_TABLE, $3, nullptr, $6, false); }
            | ALTER TABLE IF EXISTS relation_expr SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_TABLE, $5, nullptr, $8, true); }
            | ALTER STATISTICS any_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_STATISTIC_EXT, nullptr, (Node *) $3, $6, false); }
            | ALTER TEXT_P SEARCH PARSER any_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_TSPARSER, nullptr, (Node *) $5, $8, false); }
            | ALTER TEXT_P SEARCH DICTIONARY any_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_TSDICTIONARY, nullptr, (Node *) $5, $8, false); }
            | ALTER TEXT_P SEARCH TEMPLATE any_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_TSTEMPLATE, nullptr, (Node *) $5, $8, false); }
            | ALTER TEXT_P SEARCH CONFIGURATION any_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_TSCONFIGURATION, nullptr, (Node *) $5, $8, false); }
            | ALTER SEQUENCE qualified_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_SEQUENCE, $3, nullptr, $6, false); }
            | ALTER SEQUENCE IF EXISTS qualified_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_SEQUENCE, $5, nullptr, $8, true); }
            | ALTER VIEW qualified_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_VIEW, $3, nullptr, $6, false); }
            | ALTER VIEW IF EXISTS qualified_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_VIEW, $5, nullptr, $8, true); }
            | ALTER MATERIALIZED VIEW qualified_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_MATVIEW, $4, nullptr, $7, false); }
            | ALTER MATERIALIZED VIEW IF EXISTS qualified_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_MATVIEW, $6, nullptr, $9, true); }
            | ALTER FOREIGN TABLE relation_expr SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_FOREIGN_TABLE, $4, nullptr, $7, false); }
            | ALTER FOREIGN TABLE IF EXISTS relation_expr SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_FOREIGN_TABLE, $6, nullptr, $9, true); }
            | ALTER TYPE_P any_name SET SCHEMA name
                { $$ = makeAlterSchema(OBJECT_TYPE, nullptr, (Node *) $3, $6, false); }
        ;

AlterOwnerStmt:
            ALTER AGGREGATE aggregate_with_argtypes OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_AGGREGATE, nullptr, (Node *) $3, $6); }
            | ALTER COLLATION any_name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_COLLATION, nullptr, (Node *) $3, $6); }
            | ALTER CONVERSION_P any_name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_CONVERSION, nullptr, (Node *) $3, $6); }
            | ALTER DATABASE name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_DATABASE, nullptr, (Node *) makeString($3), $6); }
            | ALTER DOMAIN_P any_name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_DOMAIN, nullptr, (Node *) $3, $6); }
            | ALTER FUNCTION function_with_argtypes OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_FUNCTION, nullptr, (Node *) $3, $6); }
            | ALTER opt_procedural LANGUAGE name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_LANGUAGE, nullptr, (Node *) makeString($4), $7); }
            | ALTER LARGE_P OBJECT_P NumericOnly OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_LARGEOBJECT, nullptr, $4, $7); }
            | ALTER OPERATOR operator_with_argtypes OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_OPERATOR, nullptr, (Node *) $3, $6); }
            | ALTER OPERATOR CLASS any_name USING name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_OPCLASS, nullptr, (Node *) lcons(makeString($6), $4), $9); }
            | ALTER OPERATOR FAMILY any_name USING name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_OPFAMILY, nullptr, (Node *) lcons(makeString($6), $4), $9); }
            | ALTER PROCEDURE function_with_argtypes OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_PROCEDURE, nullptr, (Node *) $3, $6); }
            | ALTER ROUTINE function_with_argtypes OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_ROUTINE, nullptr, (Node *) $3, $6); }
            | ALTER SCHEMA name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_SCHEMA, nullptr, (Node *) makeString($3), $6); }
            | ALTER TYPE_P any_name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_TYPE, nullptr, (Node *) $3, $6); }
            | ALTER TABLESPACE name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_TABLESPACE, nullptr, (Node *) makeString($3), $6); }
            | ALTER STATISTICS any_name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_STATISTIC_EXT, nullptr, (Node *) $3, $6); }
            | ALTER TEXT_P SEARCH DICTIONARY any_name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_TSDICTIONARY, nullptr, (Node *) $5, $8); }
            | ALTER TEXT_P SEARCH CONFIGURATION any_name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_TSCONFIGURATION, nullptr, (Node *) $5, $8); }
            | ALTER FOREIGN DATA_P WRAPPER name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_FDW, nullptr, (Node *) makeString($5), $8); }
            | ALTER SERVER name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_FOREIGN_SERVER, nullptr, (Node *) makeString($3), $6); }
            | ALTER EVENT TRIGGER name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_EVENT_TRIGGER, nullptr, (Node *) makeString($4), $7); }
            | ALTER PUBLICATION name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_PUBLICATION, nullptr, (Node *) makeString($3), $6); }
            | ALTER SUBSCRIPTION name OWNER TO RoleSpec
                { $$ = makeAlterOwner(OBJECT_SUBSCRIPTION, nullptr, (Node *) makeString($3), $6); }
        ;

/*****************************************************************************
 * Role specifications
 *****************************************************************************/

RoleSpec:
            NonReservedWord                     { $$ = makeRoleSpecFromName($1, @1, yyscanner); }
            | CURRENT_ROLE                      { $$ = makeRoleSpecification(ROLESPEC_CURRENT_ROLE, @1); }
            | CURRENT_USER                      { $$ = makeRoleSpecification(ROLESPEC_CURRENT_USER, @1); }
            | SESSION_USER                      { $$ = makeRoleSpecification(ROLESPEC_SESSION_USER, @1); }
        ;

role_list:
            RoleSpec                            { $$ = list_make1($1); }
            | role_list ',' RoleSpec            { $$ = lappend($1, $3); }
        ;

/*
 * Attributes of a table constraint, as CAS_ bits. Contradictory attributes are refused as
 * they are read.
 */
ConstraintAttributeSpec:
            /* EMPTY */                         { $$ = 0; }
            | ConstraintAttributeSpec ConstraintAttributeElem
                { $$ = addConstraintAttribute($1, $2, @2, yyscanner); }
        ;

ConstraintAttributeElem:
            NOT DEFERRABLE                      { $$ = CAS_NOT_DEFERRABLE; }
            | DEFERRABLE                        { $$ = CAS_DEFERRABLE; }
            | INITIALLY IMMEDIATE               { $$ = CAS_INITIALLY_IMMEDIATE; }
            | INITIALLY DEFERRED                { $$ = CAS_INITIALLY_DEFERRED; }
            | NOT VALID                         { $$ = CAS_NOT_VALID; }
            | NO INHERIT                        { $$ = CAS_NO_INHERIT; }
            | NOT ENFORCED                      { $$ = CAS_NOT_ENFORCED; }
            | ENFORCED                          { $$ = CAS_ENFORCED; }
        ;

/*****************************************************************************
 * Name classes: which keywords may stand where a name is wanted
 *****************************************************************************/

/* Column, table and most object names. */
ColId:
            IDENTIFIER                          { $$ = $1; }
            | unreserved_keyword                { $$ = pstrdup($1); }
            | col_name_keyword                  { $$ = pstrdup($1); }
        ;

/* Function and type names. */
type_function_name:
            IDENTIFIER                          { $$ = $1; }
            | unreserved_keyword                { $$ = pstrdup($1); }
            | type_func_name_keyword            { $$ = pstrdup($1); }
        ;

/* Any name but a reserved keyword. */
NonReservedWord:
            IDENTIFIER                          { $$ = $1; }
            | unreserved_keyword                { $$ = pstrdup($1); }
            | col_name_keyword                  { $$ = pstrdup($1); }
            | type_func_name_keyword            { $$ = pstrdup($1); }
        ;

/* An output label after AS, or a name part after a dot: any keyword. */
ColLabel:
            IDENTIFIER                          { $$ = $1; }
            | unreserved_keyword                { $$ = pstrdup($1); }
            | col_name_keyword                  { $$ = pstrdup($1); }
            | type_func_name_keyword            { $$ = pstrdup($1); }
            | reserved_keyword                  { $$ = pstrdup($1); }
        ;

/* An output label without AS. */
BareColLabel:
            IDENTIFIER                          { $$ = $1; }
            | bare_label_keyword                { $$ = pstrdup($1); }
        ;

@keyword_rules@
%%

/* The grammar's error report: a syntax error at the current token. */
static void
base_yyerror(int *yylloc, core_yyscan_t yyscanner, const char *msg)
{
    parser_yyerror(msg);
}

void
parser_init(TokenFilterState *state)
{
    state->parsetree = NIL;
    state->parse_stacks = nullptr;
}

/*
 * bison's stack-overflow hook. The three stacks (states, values, locations) hold the same
 * number of entries; they move together into one new block twice as large.
 */
static void
growParseStacks(const char *message, void *states, size_t state_bytes, void *values,
                size_t value_bytes, void *locations, size_t location_bytes,
                ptrdiff_t *stacksize, core_yyscan_t yyscanner)
{
    TokenFilterState *state = qz_yyget_extra(yyscanner);

    if (*stacksize >= YYMAXDEPTH)
        parser_yyerror(message);

    ptrdiff_t new_size = Min(*stacksize * 2, (ptrdiff_t) YYMAXDEPTH);
    size_t entries = value_bytes / sizeof(BASE_YYSTYPE);
    size_t state_size = state_bytes / entries;

    /* Values first, for their alignment; then locations; then states. */
    char *block = (char *) palloc(new_size * (sizeof(BASE_YYSTYPE) + sizeof(int) + state_size));
    char *new_values = block;
    char *new_locations = new_values + new_size * sizeof(BASE_YYSTYPE);
    char *new_states = new_locations + new_size * sizeof(int);

    memcpy(new_values, *(void **) values, value_bytes);
    memcpy(new_locations, *(void **) locations, location_bytes);
    memcpy(new_states, *(void **) states, state_bytes);
    *(void **) values = new_values;
    *(void **) locations = new_locations;
    *(void **) states = new_states;

    if (state->parse_stacks != nullptr)
        pfree(state->parse_stacks);
    state->parse_stacks = block;
    *stacksize = new_size;
}
