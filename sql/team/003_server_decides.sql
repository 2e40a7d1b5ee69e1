-- Zorvik team store, version 3: the server decides who wrote what and when.
--
-- Every author column is the login role of the session that made the change (session_user)
-- and every time column the server's clock; a client's own word for either is not taken.
-- Members (the group zorvik_team) may read the tables and run the three change functions
-- below, nothing else: no INSERT, UPDATE or DELETE on any table, no sequence. The functions
-- run with their owner's rights (SECURITY DEFINER) and a fixed search_path, so they alone
-- write the tables, applied_changes included. Functions added by later migrations are
-- executable by nobody until a migration grants them (ALTER DEFAULT PRIVILEGES below);
-- tables they add are readable by the group.
--
-- An existing team keeps its data: the saver's clock of every stored version moves to
-- saver_time (kept for reference, never used for order), and changed_at becomes the time
-- the server stored it.

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'zorvik_team') THEN
        CREATE ROLE zorvik_team NOLOGIN;
    END IF;
END $$;

-- The company database's content (see database_identity.h): the record count, the locator
-- file's size and checksum, the data files' total size and a checksum of bytes sampled from
-- each. Null for a team recorded by an older program until team-init --database fills it in.
ALTER TABLE company_database ADD COLUMN content_identity text;
ALTER TABLE company_database ALTER COLUMN locator_checksum DROP NOT NULL;

ALTER TABLE categories ALTER COLUMN created_by SET DEFAULT session_user,
                       ALTER COLUMN created_at SET DEFAULT clock_timestamp();
ALTER TABLE category_entries ALTER COLUMN filed_by SET DEFAULT session_user,
                             ALTER COLUMN filed_at SET DEFAULT clock_timestamp();
ALTER TABLE applied_changes ALTER COLUMN author SET DEFAULT session_user,
                            ALTER COLUMN applied_at SET DEFAULT clock_timestamp();
ALTER TABLE callbacks ALTER COLUMN set_by SET DEFAULT session_user,
                      ALTER COLUMN set_at SET DEFAULT clock_timestamp();

ALTER TABLE marketing_versions ADD COLUMN saver_time timestamptz;
UPDATE marketing_versions SET saver_time = changed_at, changed_at = stored_at;
ALTER TABLE marketing_versions ALTER COLUMN author SET DEFAULT session_user,
                               ALTER COLUMN changed_at SET DEFAULT clock_timestamp(),
                               ALTER COLUMN stored_at SET DEFAULT clock_timestamp();

-- Applies one category change once (see version 1 for the kinds and the answers). The
-- filing and the applied change are the session's role's, at the server's time.
CREATE OR REPLACE FUNCTION apply_category_change(p_change_id uuid, p_kind text, p_name bytea,
                                                 p_record_nos bigint[], p_file_offsets bigint[],
                                                 p_file_nos integer[], p_live_flags integer[])
RETURNS text LANGUAGE plpgsql SECURITY DEFINER AS $$
DECLARE
    v_category bigint;
    v_rows bigint;
BEGIN
    INSERT INTO applied_changes (change_id, author, applied_at)
    VALUES (p_change_id, session_user, clock_timestamp()) ON CONFLICT DO NOTHING;
    IF NOT FOUND THEN
        RETURN 'seen';
    END IF;
    IF p_kind = 'add' THEN
        INSERT INTO categories (name, created_by, created_at)
        VALUES (p_name, session_user, clock_timestamp()) ON CONFLICT (name) DO NOTHING;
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
        BEGIN
            INSERT INTO category_entries (category_id, record_no, file_offset, file_no, live_flag,
                                          filed_by, filed_at)
            SELECT v_category, r, o, f, l, session_user, clock_timestamp()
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

-- Stores one version of a company's marketing record once (see version 1 for p_base and
-- the answer). The author is the session's role and the time the server's clock; the
-- saver's p_changed_at is kept as saver_time only. Under the company's lock the server's
-- time and the id grow together, so the newest version is the newest by the server's clock.
CREATE OR REPLACE FUNCTION save_marketing_version(p_change_id uuid, p_record_no bigint,
                                                  p_status integer, p_note bytea,
                                                  p_changed_at timestamptz, p_base bigint,
                                                  OUT version_id bigint, OUT came_second boolean)
LANGUAGE plpgsql SECURITY DEFINER AS $$
DECLARE
    v_newest bigint;
BEGIN
    PERFORM pg_advisory_xact_lock(4242, (p_record_no % 2147483647)::integer);
    SELECT id INTO version_id FROM marketing_versions WHERE change_id = p_change_id;
    IF FOUND THEN
        came_second := false;
        RETURN;
    END IF;
    SELECT max(id) INTO v_newest FROM marketing_versions WHERE record_no = p_record_no;
    INSERT INTO marketing_versions (change_id, record_no, status, note, changed_at, author,
                                    stored_at, saver_time)
    VALUES (p_change_id, p_record_no, p_status, p_note,
            greatest(clock_timestamp(),
                     (SELECT max(changed_at) FROM marketing_versions WHERE record_no = p_record_no)),
            session_user, clock_timestamp(), p_changed_at)
    RETURNING id INTO version_id;
    came_second := coalesce(v_newest, 0) > coalesce(p_base, 0);
END $$;

-- Sets or clears one company's call-back once (see version 2), as the session's role at the
-- server's time.
CREATE OR REPLACE FUNCTION apply_callback_change(p_change_id uuid, p_record_no bigint,
                                                 p_due timestamp)
RETURNS text LANGUAGE plpgsql SECURITY DEFINER AS $$
BEGIN
    INSERT INTO applied_changes (change_id, author, applied_at)
    VALUES (p_change_id, session_user, clock_timestamp()) ON CONFLICT DO NOTHING;
    IF NOT FOUND THEN
        RETURN 'seen';
    END IF;
    IF p_due IS NULL THEN
        DELETE FROM callbacks WHERE record_no = p_record_no;
    ELSE
        INSERT INTO callbacks (record_no, due, set_by, set_at)
        VALUES (p_record_no, date_trunc('minute', p_due), session_user, clock_timestamp())
        ON CONFLICT (record_no) DO UPDATE
            SET due = excluded.due, set_by = session_user, set_at = clock_timestamp()
            WHERE callbacks.due IS DISTINCT FROM excluded.due;  -- the same time: kept as set
    END IF;
    RETURN 'done';
END $$;

-- The functions find the tables in this schema only (and temporary objects last), whatever
-- the caller's search_path.
DO $$
DECLARE
    f text;
BEGIN
    FOREACH f IN ARRAY ARRAY[
        'apply_category_change(uuid, text, bytea, bigint[], bigint[], integer[], integer[])',
        'save_marketing_version(uuid, bigint, integer, bytea, timestamptz, bigint)',
        'apply_callback_change(uuid, bigint, timestamp)',
        'notify_team_change()']
    LOOP
        EXECUTE format('ALTER FUNCTION %s SET search_path = %I, pg_temp', f, current_schema());
    END LOOP;
    EXECUTE format('REVOKE CREATE ON SCHEMA %I FROM PUBLIC', current_schema());
    EXECUTE format('GRANT USAGE ON SCHEMA %I TO zorvik_team', current_schema());
END $$;

-- Rights: reading for the group, writing through the functions only.
REVOKE ALL ON company_database, zorvik_schema_versions, categories, category_entries,
              marketing_versions, applied_changes, callbacks FROM PUBLIC, zorvik_team;
GRANT SELECT ON company_database, zorvik_schema_versions, categories, category_entries,
                marketing_versions, applied_changes, callbacks TO zorvik_team;
REVOKE ALL ON SEQUENCE categories_id_seq, category_entries_seq_seq, marketing_versions_id_seq
    FROM PUBLIC, zorvik_team;
REVOKE ALL ON FUNCTION
    apply_category_change(uuid, text, bytea, bigint[], bigint[], integer[], integer[]),
    save_marketing_version(uuid, bigint, integer, bytea, timestamptz, bigint),
    apply_callback_change(uuid, bigint, timestamp),
    notify_team_change()
    FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
    apply_category_change(uuid, text, bytea, bigint[], bigint[], integer[], integer[]),
    save_marketing_version(uuid, bigint, integer, bytea, timestamptz, bigint),
    apply_callback_change(uuid, bigint, timestamp)
    TO zorvik_team;

ALTER DEFAULT PRIVILEGES REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;
ALTER DEFAULT PRIVILEGES GRANT SELECT ON TABLES TO zorvik_team;
