-- Zorvik team store, version 1: the shared categories, their filed companies and every
-- version of every marketing record, with the company database the team works on.
-- Names and notes are GBK bytes exactly as the program stores them (bytea): they are
-- compared byte for byte and a name cut at 31 bytes may end inside a character.
-- The author of every change is the database role that made it (current_user).

-- The one company database every member must have (record total, name, checksum of the
-- locator file); a member with another database is refused when joining.
CREATE TABLE company_database (
    singleton        boolean PRIMARY KEY DEFAULT true CHECK (singleton),
    record_total     bigint  NOT NULL CHECK (record_total >= 0),
    database_name    bytea   NOT NULL,
    locator_checksum text    NOT NULL
);

-- Categories in the order of creation (id).
CREATE TABLE categories (
    id         bigserial PRIMARY KEY,
    name       bytea NOT NULL UNIQUE CHECK (length(name) BETWEEN 1 AND 31 AND position('\x00'::bytea IN name) = 0),
    created_by text NOT NULL DEFAULT current_user,
    created_at timestamptz NOT NULL DEFAULT now()
);

-- One entry per company and category, in the order of filing (seq). The locator is kept
-- whole, as the program files it.
CREATE TABLE category_entries (
    category_id bigint  NOT NULL REFERENCES categories (id) ON DELETE CASCADE,
    record_no   bigint  NOT NULL CHECK (record_no BETWEEN 0 AND 4294967295),
    file_offset bigint  NOT NULL CHECK (file_offset BETWEEN 0 AND 4294967295),
    file_no     integer NOT NULL,
    live_flag   integer NOT NULL,
    seq         bigserial NOT NULL,
    filed_by    text NOT NULL DEFAULT current_user,
    filed_at    timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (category_id, record_no)
);
CREATE INDEX category_entries_order ON category_entries (category_id, seq);

-- Every version of every marketing record; none is ever changed or removed. change_id is
-- the id the saving program gave the save, so a save sent twice is stored once.
CREATE TABLE marketing_versions (
    id         bigserial PRIMARY KEY,
    change_id  uuid NOT NULL UNIQUE,
    record_no  bigint NOT NULL CHECK (record_no BETWEEN 0 AND 4294967295),
    status     integer NOT NULL,
    note       bytea NOT NULL,
    changed_at timestamptz NOT NULL,
    author     text NOT NULL DEFAULT current_user,
    stored_at  timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX marketing_versions_newest ON marketing_versions (record_no, changed_at DESC, id DESC);

-- The ids of the category changes already applied (add, delete, file, remove), so that a
-- change sent again after a lost answer is applied once.
CREATE TABLE applied_changes (
    change_id  uuid PRIMARY KEY,
    author     text NOT NULL DEFAULT current_user,
    applied_at timestamptz NOT NULL DEFAULT now()
);

-- The five categories every new user data starts with.
INSERT INTO categories (name) VALUES
    ('\xd6d8d2aabfcdbba7'), ('\xc6d5cda8bfcdbba7'), ('\xc7b1d4dabfcdbba7'),
    ('\xbebad5f9b6d4cad6'), ('\xbadac3fbb5a5');

-- A change to the categories or to the marketing records wakes every open program.
CREATE FUNCTION notify_team_change() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    PERFORM pg_notify('zorvik_team', TG_TABLE_NAME);
    RETURN NULL;
END $$;
CREATE TRIGGER categories_changed AFTER INSERT OR UPDATE OR DELETE ON categories
    FOR EACH STATEMENT EXECUTE FUNCTION notify_team_change();
CREATE TRIGGER category_entries_changed AFTER INSERT OR UPDATE OR DELETE ON category_entries
    FOR EACH STATEMENT EXECUTE FUNCTION notify_team_change();
CREATE TRIGGER marketing_versions_changed AFTER INSERT ON marketing_versions
    FOR EACH STATEMENT EXECUTE FUNCTION notify_team_change();

-- Applies one category change once. kind: 'add', 'delete', 'file', 'remove'. For 'file'
-- the locators come as four arrays of the same length. Returns
--   'done'        applied now
--   'seen'        this change_id was applied before (nothing done again)
--   'exists'      'add' of a name that exists
--   'no_category' the category does not exist (deleted by a colleague)
--   'not_filed'   'remove' of a company that is not in the category
-- A refused change is not recorded as applied.
CREATE FUNCTION apply_category_change(p_change_id uuid, p_kind text, p_name bytea,
                                      p_record_nos bigint[], p_file_offsets bigint[],
                                      p_file_nos integer[], p_live_flags integer[])
RETURNS text LANGUAGE plpgsql AS $$
DECLARE
    v_category bigint;
    v_rows bigint;
BEGIN
    INSERT INTO applied_changes (change_id) VALUES (p_change_id) ON CONFLICT DO NOTHING;
    IF NOT FOUND THEN
        RETURN 'seen';
    END IF;
    IF p_kind = 'add' THEN
        INSERT INTO categories (name) VALUES (p_name) ON CONFLICT (name) DO NOTHING;
        IF NOT FOUND THEN
            DELETE FROM applied_changes WHERE change_id = p_change_id;
            RETURN 'exists';
        END IF;
        RETURN 'done';
    END IF;
    SELECT id INTO v_category FROM categories WHERE name = p_name;
    IF v_category IS NULL THEN
        DELETE FROM applied_changes WHERE change_id = p_change_id;
        RETURN 'no_category';
    END IF;
    IF p_kind = 'delete' THEN
        DELETE FROM categories WHERE id = v_category;
    ELSIF p_kind = 'file' THEN
        -- A colleague may delete the category between the look-up and the insert: the
        -- foreign key then refuses the insert, and so does this change.
        BEGIN
            INSERT INTO category_entries (category_id, record_no, file_offset, file_no, live_flag)
            SELECT v_category, r, o, f, l
              FROM unnest(p_record_nos, p_file_offsets, p_file_nos, p_live_flags) WITH ORDINALITY AS t(r, o, f, l, k)
             ORDER BY k
            ON CONFLICT (category_id, record_no) DO NOTHING;
        EXCEPTION WHEN foreign_key_violation THEN
            DELETE FROM applied_changes WHERE change_id = p_change_id;
            RETURN 'no_category';
        END;
    ELSIF p_kind = 'remove' THEN
        DELETE FROM category_entries WHERE category_id = v_category AND record_no = ANY (p_record_nos);
        GET DIAGNOSTICS v_rows = ROW_COUNT;
        IF v_rows = 0 THEN
            DELETE FROM applied_changes WHERE change_id = p_change_id;
            RETURN 'not_filed';
        END IF;
    ELSE
        RAISE EXCEPTION 'unknown change kind %', p_kind;
    END IF;
    RETURN 'done';
END $$;

-- Stores one version of a company's marketing record once. p_base is the id of the newest
-- version the saver had seen (0 for none). Returns the new version's id and whether another
-- version had been stored since the saver's base (the saver came second); for a change_id
-- already stored, its id and false.
CREATE FUNCTION save_marketing_version(p_change_id uuid, p_record_no bigint, p_status integer,
                                       p_note bytea, p_changed_at timestamptz, p_base bigint,
                                       OUT version_id bigint, OUT came_second boolean)
LANGUAGE plpgsql AS $$
DECLARE
    v_newest bigint;
BEGIN
    -- One saver of a company at a time, so "second" is well defined.
    PERFORM pg_advisory_xact_lock(4242, (p_record_no % 2147483647)::integer);
    SELECT id INTO version_id FROM marketing_versions WHERE change_id = p_change_id;
    IF FOUND THEN
        came_second := false;
        RETURN;
    END IF;
    SELECT max(id) INTO v_newest FROM marketing_versions WHERE record_no = p_record_no;
    INSERT INTO marketing_versions (change_id, record_no, status, note, changed_at)
    VALUES (p_change_id, p_record_no, p_status, p_note, p_changed_at)
    RETURNING id INTO version_id;
    came_second := coalesce(v_newest, 0) > coalesce(p_base, 0);
END $$;
